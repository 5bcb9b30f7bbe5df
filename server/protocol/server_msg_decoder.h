// Messages about decoder instances, the pattern generator and signal
// generation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

namespace quarvel {

// The enumerator names are the wire text: BuilderStatus::built is written as "built". Renaming one
// changes the protocol.
enum class BuilderStatus : std::uint8_t { building, built, error };
BOOST_DESCRIBE_ENUM(BuilderStatus, building, built, error)
enum class PatternPreviewStatus : std::uint8_t { started, done, error };
// These names are wire text too, so PatternPreviewStatus::done reaches the reader as "done".
BOOST_DESCRIBE_ENUM(PatternPreviewStatus, started, done, error)

struct DecoderInstanceInfo {
  std::uint32_t instance_id = 0;
  std::string file_name;
  std::string name;
};
// Members are written in the order of this list, and one that is declared above but left out here
// would not reach the wire. Keep the two in step.
BOOST_DESCRIBE_STRUCT(DecoderInstanceInfo, (), (instance_id, file_name, name))

// One virtual analog channel of a decoder instance; the four value and
// position fields are none while it holds no sample.
struct VacInfo {
  std::int64_t vac_id = 0;
  std::string unit;
  std::string color;
  std::string label;
  // Written as a number although the type is a character type in C++: 255 comes out as 255.
  std::uint8_t size = 0;
  // NaN and infinity are written as null as well, since JSON has no form for them, so a reader
  // cannot tell them from none.
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::int64_t> first_sample;
  std::optional<std::int64_t> last_sample;
};
BOOST_DESCRIBE_STRUCT(VacInfo, (), (vac_id, unit, color, label, size, min, max, first_sample, last_sample))

struct PatternGeneratorInfo {
  std::uint32_t instance_id = 0;
  std::string file_name;
  std::string name;
  bool enabled = false;
  bool pausable = false;
  bool paused = false;
};
BOOST_DESCRIBE_STRUCT(PatternGeneratorInfo, (), (instance_id, file_name, name, enabled, pausable, paused))

struct GenerationChannelInfo {
  std::uint16_t channel = 0;
  // Can be -1, so it must stay signed: in the golden message with 1000 samples, channel 0 has 999
  // and channel 1 has -1.
  std::int64_t last_sample = 0;
};
BOOST_DESCRIBE_STRUCT(GenerationChannelInfo, (), (channel, last_sample))

struct BuilderInstanceInfo {
  std::uint32_t instance_id = 0;
  std::string file_name;
  std::string name;
  std::vector<std::uint16_t> channels;
  BuilderStatus status = BuilderStatus::building;
  // Nothing here ties this to status. The code that fills the record has to set it together with
  // BuilderStatus::error, as the golden cases do.
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(BuilderInstanceInfo, (), (instance_id, file_name, name, channels, status, error))

}  // namespace quarvel

namespace quarvel::server_msg {

// The answer shared by the add and update requests of decoders, pattern
// generators and signal builders: exactly one of error and instance_name.
struct InstanceResult {
  std::uint32_t id = 0;
  // Both optionals start as none, which is not yet a valid answer, so the code that fills the
  // record must set one. The other is still written, as null.
  std::optional<std::string> error;
  std::optional<std::string> instance_name;
};
BOOST_DESCRIBE_STRUCT(InstanceResult, (), (id, error, instance_name))
struct AddDecoderResult : InstanceResult {
  static constexpr std::string_view kTag = "add_decoder_result";
};
// Only the base is named because the type adds no data members. The writer finds id, error and
// instance_name through the description of InstanceResult.
BOOST_DESCRIBE_STRUCT(AddDecoderResult, (InstanceResult), ())
struct AddPatternResult : InstanceResult {
  static constexpr std::string_view kTag = "add_pattern_result";
};
BOOST_DESCRIBE_STRUCT(AddPatternResult, (InstanceResult), ())
struct AddBuilderResult : InstanceResult {
  static constexpr std::string_view kTag = "add_builder_result";
};
BOOST_DESCRIBE_STRUCT(AddBuilderResult, (InstanceResult), ())

struct Decoders {
  static constexpr std::string_view kTag = "decoders";
  std::vector<DecoderInstanceInfo> decoders;
};
BOOST_DESCRIBE_STRUCT(Decoders, (), (decoders))

struct Vacs {
  static constexpr std::string_view kTag = "vacs";
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  // There is no error member: an unknown instance is answered with an empty list, as for id 5 and
  // instance 99 in the golden case.
  std::vector<VacInfo> vacs;
};
BOOST_DESCRIBE_STRUCT(Vacs, (), (id, instance_id, vacs))

struct DecodeProgress {
  static constexpr std::string_view kTag = "decode_progress";
  std::uint32_t instance_id = 0;
  std::uint8_t progress = 0;  // percent
  // Written with all its digits. A reader that keeps numbers as doubles is exact only up to 2^53.
  std::uint64_t items = 0;
  std::uint64_t sub_items = 0;
  bool done = false;
};
BOOST_DESCRIBE_STRUCT(DecodeProgress, (), (instance_id, progress, items, sub_items, done))

struct PatternGenerator {
  static constexpr std::string_view kTag = "pattern_generator";
  // None is written as null. generate_on_trigger lies outside this record, so it is sent even when
  // there is no generator.
  std::optional<PatternGeneratorInfo> generator;
  bool generate_on_trigger = false;
};
BOOST_DESCRIBE_STRUCT(PatternGenerator, (), (generator, generate_on_trigger))

struct Generation {
  static constexpr std::string_view kTag = "generation";
  std::int64_t samples = 0;
  std::uint64_t sample_rate = 0;
  std::uint64_t data_gen = 0;
  std::vector<GenerationChannelInfo> channels;
  std::vector<BuilderInstanceInfo> builders;
};
BOOST_DESCRIBE_STRUCT(Generation, (), (samples, sample_rate, data_gen, channels, builders))

struct PatternPreview {
  static constexpr std::string_view kTag = "pattern_preview";
  PatternPreviewStatus status = PatternPreviewStatus::started;
  std::optional<std::string> error;
  std::vector<std::string> logs;
};
BOOST_DESCRIBE_STRUCT(PatternPreview, (), (status, error, logs))

}  // namespace quarvel::server_msg
