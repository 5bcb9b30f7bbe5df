// Key tables of the decoder, pattern and generation messages.
#include "protocol/server_msg_decoder.h"

#include "protocol/server_msg_writer.h"

namespace quarvel::wire {

template <>
struct EnumTexts<BuilderStatus> {
  static constexpr std::array<std::string_view, 3> texts = {"building", "built", "error"};
};

template <>
struct EnumTexts<PatternPreviewStatus> {
  static constexpr std::array<std::string_view, 3> texts = {"started", "done", "error"};
};

template <>
struct Keys<DecoderInstanceInfo> {
  using T = DecoderInstanceInfo;
  static constexpr auto fields =
      std::tuple{field("instance_id", &T::instance_id), field("file_name", &T::file_name), field("name", &T::name)};
};

template <>
struct Keys<VacInfo> {
  using T = VacInfo;
  static constexpr auto fields = std::tuple{
      field("vac_id", &T::vac_id),
      field("unit", &T::unit),
      field("color", &T::color),
      field("label", &T::label),
      field("size", &T::size),
      field("min", &T::min),
      field("max", &T::max),
      field("first_sample", &T::first_sample),
      field("last_sample", &T::last_sample),
  };
};

template <>
struct Keys<PatternGeneratorInfo> {
  using T = PatternGeneratorInfo;
  static constexpr auto fields =
      std::tuple{field("instance_id", &T::instance_id), field("file_name", &T::file_name), field("name", &T::name),
                 field("enabled", &T::enabled),         field("pausable", &T::pausable),   field("paused", &T::paused)};
};

template <>
struct Keys<GenerationChannelInfo> {
  using T = GenerationChannelInfo;
  static constexpr auto fields = std::tuple{field("channel", &T::channel), field("last_sample", &T::last_sample)};
};

template <>
struct Keys<BuilderInstanceInfo> {
  using T = BuilderInstanceInfo;
  static constexpr auto fields =
      std::tuple{field("instance_id", &T::instance_id), field("file_name", &T::file_name), field("name", &T::name),
                 field("channels", &T::channels),       field("status", &T::status),       field("error", &T::error)};
};

struct InstanceResultKeys {
  using T = server_msg::InstanceResult;
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("error", &T::error), field("instance_name", &T::instance_name)};
};

template <>
struct Keys<server_msg::AddDecoderResult> : InstanceResultKeys {
  static constexpr std::string_view tag = "add_decoder_result";
};

template <>
struct Keys<server_msg::AddPatternResult> : InstanceResultKeys {
  static constexpr std::string_view tag = "add_pattern_result";
};

template <>
struct Keys<server_msg::AddBuilderResult> : InstanceResultKeys {
  static constexpr std::string_view tag = "add_builder_result";
};

template <>
struct Keys<server_msg::Decoders> {
  using T = server_msg::Decoders;
  static constexpr std::string_view tag = "decoders";
  static constexpr auto fields = std::tuple{field("decoders", &T::decoders)};
};

template <>
struct Keys<server_msg::Vacs> {
  using T = server_msg::Vacs;
  static constexpr std::string_view tag = "vacs";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("instance_id", &T::instance_id), field("vacs", &T::vacs)};
};

template <>
struct Keys<server_msg::DecodeProgress> {
  using T = server_msg::DecodeProgress;
  static constexpr std::string_view tag = "decode_progress";
  static constexpr auto fields =
      std::tuple{field("instance_id", &T::instance_id), field("progress", &T::progress), field("items", &T::items),
                 field("sub_items", &T::sub_items), field("done", &T::done)};
};

template <>
struct Keys<server_msg::PatternGenerator> {
  using T = server_msg::PatternGenerator;
  static constexpr std::string_view tag = "pattern_generator";
  static constexpr auto fields =
      std::tuple{field("generator", &T::generator), field("generate_on_trigger", &T::generate_on_trigger)};
};

template <>
struct Keys<server_msg::Generation> {
  using T = server_msg::Generation;
  static constexpr std::string_view tag = "generation";
  static constexpr auto fields =
      std::tuple{field("samples", &T::samples), field("sample_rate", &T::sample_rate), field("data_gen", &T::data_gen),
                 field("channels", &T::channels), field("builders", &T::builders)};
};

template <>
struct Keys<server_msg::PatternPreview> {
  using T = server_msg::PatternPreview;
  static constexpr std::string_view tag = "pattern_preview";
  static constexpr auto fields =
      std::tuple{field("status", &T::status), field("error", &T::error), field("logs", &T::logs)};
};

}  // namespace quarvel::wire

namespace quarvel {

template void write_server_msg(const server_msg::AddDecoderResult&, std::string&);
template void write_server_msg(const server_msg::Decoders&, std::string&);
template void write_server_msg(const server_msg::Vacs&, std::string&);
template void write_server_msg(const server_msg::DecodeProgress&, std::string&);
template void write_server_msg(const server_msg::AddPatternResult&, std::string&);
template void write_server_msg(const server_msg::PatternGenerator&, std::string&);
template void write_server_msg(const server_msg::AddBuilderResult&, std::string&);
template void write_server_msg(const server_msg::Generation&, std::string&);
template void write_server_msg(const server_msg::PatternPreview&, std::string&);

}  // namespace quarvel
