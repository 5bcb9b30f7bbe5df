// Key tables of the query, annotation and overlay messages.
#include "protocol/server_msg_query.h"

#include "protocol/server_msg_writer.h"

namespace quarvel::wire {

template <>
struct EnumTexts<MeasureKind> {
  static constexpr std::array<std::string_view, 18> texts = {
      "time_total",   "time_high",     "time_low",   "freq_avg",    "freq_min",     "freq_max",
      "duty_avg",     "duty_min",      "duty_max",   "edges",       "rising_edges", "falling_edges",
      "high_longest", "high_shortest", "high_avg",   "low_longest", "low_shortest", "low_avg"};
};

template <>
struct EnumTexts<OverlayLevel> {
  static constexpr std::array<std::string_view, 3> texts = {"high", "low", "clear"};
};

template <>
struct Keys<PacketRow> {
  using T = PacketRow;
  static constexpr auto fields = std::tuple{
      field("instance_id", &T::instance_id),
      field("root", &T::root),
      field("channel", &T::channel),
      field("start", &T::start),
      field("end", &T::end),
      field("title", &T::title),
      field("content", &T::content),
      field("title_bg", &T::title_bg),
      field("content_bg", &T::content_bg),
  };
};

template <>
struct Keys<PacketGroupRow> {
  using T = PacketGroupRow;
  static constexpr auto fields =
      std::tuple{field("instance_id", &T::instance_id), field("start", &T::start), field("children", &T::children)};
};

template <>
struct Keys<ItemRow> {
  using T = ItemRow;
  static constexpr auto fields =
      std::tuple{field("instance_id", &T::instance_id), field("channel", &T::channel), field("start", &T::start),
                 field("end", &T::end), field("content", &T::content), field("emphasis", &T::emphasis)};
};

template <>
struct Keys<HexByteRow> {
  using T = HexByteRow;
  static constexpr auto fields = std::tuple{field("channel", &T::channel), field("start", &T::start),
                                            field("end", &T::end), field("byte", &T::byte)};
};

template <>
struct Keys<MarkerInfo> {
  using T = MarkerInfo;
  static constexpr auto fields = std::tuple{field("id", &T::id), field("label", &T::label),
                                            field("sample", &T::sample), field("trigger", &T::trigger)};
};

template <>
struct Keys<MeasureResult> {
  using T = MeasureResult;
  static constexpr auto fields = std::tuple{field("kind", &T::kind), field("value", &T::value)};
};

template <>
struct Keys<MeasureInfo> {
  using T = MeasureInfo;
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("kind", &T::kind),
      field("channel", &T::channel),
      field("generator", &T::generator),
      field("marker_a", &T::marker_a),
      field("marker_b", &T::marker_b),
      field("kinds", &T::kinds),
      field("time_precision", &T::time_precision),
      field("freq_precision", &T::freq_precision),
      field("computing", &T::computing),
      field("results", &T::results),
  };
};

template <>
struct Keys<OverlayEdge> {
  using T = OverlayEdge;
  static constexpr auto fields = std::tuple{field("sample", &T::sample), field("level", &T::level)};
};

template <>
struct Keys<OverlayChannelInfo> {
  using T = OverlayChannelInfo;
  static constexpr auto fields =
      std::tuple{field("channel", &T::channel), field("edges", &T::edges), field("generator", &T::generator)};
};

template <>
struct Keys<server_msg::BaudDetect> {
  using T = server_msg::BaudDetect;
  static constexpr std::string_view tag = "baud_detect";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("real", &T::real), field("nearest", &T::nearest)};
};

template <>
struct Keys<server_msg::Packets> {
  using T = server_msg::Packets;
  static constexpr std::string_view tag = "packets";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("total", &T::total), field("packets", &T::packets)};
};

template <>
struct Keys<server_msg::PacketGroups> {
  using T = server_msg::PacketGroups;
  static constexpr std::string_view tag = "packet_groups";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("total", &T::total), field("groups", &T::groups)};
};

template <>
struct Keys<server_msg::ItemRows> {
  using T = server_msg::ItemRows;
  static constexpr std::string_view tag = "item_rows";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("total", &T::total), field("items", &T::items)};
};

template <>
struct Keys<server_msg::HexRows> {
  using T = server_msg::HexRows;
  static constexpr std::string_view tag = "hex_rows";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("total", &T::total), field("bytes", &T::bytes)};
};

template <>
struct Keys<server_msg::HexMatch> {
  using T = server_msg::HexMatch;
  static constexpr std::string_view tag = "hex_match";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("index", &T::index),
                                            field("ordinal", &T::ordinal), field("count", &T::count)};
};

template <>
struct Keys<server_msg::MarkerAdded> {
  using T = server_msg::MarkerAdded;
  static constexpr std::string_view tag = "marker_added";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("marker_id", &T::marker_id)};
};

template <>
struct Keys<server_msg::MeasureAdded> {
  using T = server_msg::MeasureAdded;
  static constexpr std::string_view tag = "measure_added";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("measure_id", &T::measure_id)};
};

template <>
struct Keys<server_msg::Annotations> {
  using T = server_msg::Annotations;
  static constexpr std::string_view tag = "annotations";
  static constexpr auto fields = std::tuple{field("markers", &T::markers), field("measures", &T::measures)};
};

template <>
struct Keys<server_msg::Overlay> {
  using T = server_msg::Overlay;
  static constexpr std::string_view tag = "overlay";
  static constexpr auto fields = std::tuple{field("active", &T::active), field("can_undo", &T::can_undo),
                                            field("can_redo", &T::can_redo), field("channels", &T::channels)};
};

}  // namespace quarvel::wire

namespace quarvel {

template void write_server_msg(const server_msg::BaudDetect&, std::string&);
template void write_server_msg(const server_msg::Packets&, std::string&);
template void write_server_msg(const server_msg::PacketGroups&, std::string&);
template void write_server_msg(const server_msg::ItemRows&, std::string&);
template void write_server_msg(const server_msg::HexRows&, std::string&);
template void write_server_msg(const server_msg::HexMatch&, std::string&);
template void write_server_msg(const server_msg::MarkerAdded&, std::string&);
template void write_server_msg(const server_msg::MeasureAdded&, std::string&);
template void write_server_msg(const server_msg::Annotations&, std::string&);
template void write_server_msg(const server_msg::Overlay&, std::string&);

}  // namespace quarvel
