// Answers of the paged list queries over decoded data, and the marker,
// measure and overlay messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

namespace quarvel {

// The quantities a measure computes.
enum class MeasureKind : std::uint8_t {
  // First in the list with value 0, and also the default of MeasureResult::kind.
  time_total,
  time_high,
  time_low,
  freq_avg,
  freq_min,
  freq_max,
  duty_avg,
  duty_min,
  duty_max,
  edges,
  rising_edges,
  falling_edges,
  high_longest,
  high_shortest,
  high_avg,
  low_longest,
  low_shortest,
  low_avg,
};
// Boost.Describe knows only the names repeated here, so a new quantity has to be added both above
// and in this list. The names double as wire text, which makes renaming one a protocol change.
BOOST_DESCRIBE_ENUM(MeasureKind, time_total, time_high, time_low, freq_avg, freq_min, freq_max, duty_avg, duty_min, duty_max, edges, rising_edges, falling_edges, high_longest, high_shortest, high_avg, low_longest, low_shortest, low_avg)

enum class OverlayLevel : std::uint8_t { high, low, clear };
BOOST_DESCRIBE_ENUM(OverlayLevel, high, low, clear)

struct PacketRow {
  std::uint32_t instance_id = 0;
  bool root = false;
  std::uint16_t channel = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string title;
  std::string content;
  std::string title_bg;
  std::string content_bg;
};
// Nine members in wire order. A member added to the struct has to be added here as well, or it is
// silently left out of the message.
BOOST_DESCRIBE_STRUCT(PacketRow, (), (instance_id, root, channel, start, end, title, content, title_bg, content_bg))

struct PacketGroupRow {
  std::uint32_t instance_id = 0;
  std::int64_t start = 0;
  std::uint32_t children = 0;
};
BOOST_DESCRIBE_STRUCT(PacketGroupRow, (), (instance_id, start, children))

struct ItemRow {
  std::uint32_t instance_id = 0;
  std::uint16_t channel = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string content;
  std::uint8_t emphasis = 0;  // 0 none, 1 success, 2 warning, 3 error
};
BOOST_DESCRIBE_STRUCT(ItemRow, (), (instance_id, channel, start, end, content, emphasis))

struct HexByteRow {
  std::uint16_t channel = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  // An unsigned char in C++, but written as a number from 0 to 255, like the size of a VacInfo.
  std::uint8_t byte = 0;
};
BOOST_DESCRIBE_STRUCT(HexByteRow, (), (channel, start, end, byte))

// The trigger marker has id 4294967295 and label "T".
struct MarkerInfo {
  // The trigger's id, 4294967295, is the largest value this type holds. Narrowing the type would
  // break it, and ordinary markers must not reach it.
  std::uint32_t id = 0;
  std::string label;
  std::int64_t sample = 0;
  bool trigger = false;
};
BOOST_DESCRIBE_STRUCT(MarkerInfo, (), (id, label, sample, trigger))

struct MeasureResult {
  // The result names its own quantity, so a reader can match it without relying on its position in
  // the list.
  MeasureKind kind = MeasureKind::time_total;
  double value = 0;
};
BOOST_DESCRIBE_STRUCT(MeasureResult, (), (kind, value))

struct MeasureInfo {
  std::uint32_t id = 0;
  // Free text, unlike kinds below, which lists the quantities as MeasureKind values.
  std::string kind;
  std::uint16_t channel = 0;
  bool generator = false;
  // Has the same type as MarkerInfo::id, so the trigger marker's id fits here too.
  std::uint32_t marker_a = 0;
  std::uint32_t marker_b = 0;
  std::vector<MeasureKind> kinds;
  std::uint8_t time_precision = 0;
  std::uint8_t freq_precision = 0;
  bool computing = false;
  // Separate from kinds, and nothing here makes the two lists equally long. A reader should go by
  // the kind in each result.
  std::vector<MeasureResult> results;
};
BOOST_DESCRIBE_STRUCT(MeasureInfo, (), (id, kind, channel, generator, marker_a, marker_b, kinds, time_precision, freq_precision, computing, results))

struct OverlayEdge {
  std::int64_t sample = 0;
  // Starts as clear, so an edge whose level was not set forces neither high nor low.
  OverlayLevel level = OverlayLevel::clear;
};
BOOST_DESCRIBE_STRUCT(OverlayEdge, (), (sample, level))

struct OverlayChannelInfo {
  std::uint16_t channel = 0;
  std::vector<OverlayEdge> edges;
  bool generator = false;
};
BOOST_DESCRIBE_STRUCT(OverlayChannelInfo, (), (channel, edges, generator))

}  // namespace quarvel

namespace quarvel::server_msg {

// Has no error member and no optional: both numbers are written in every answer and start at 0.
struct BaudDetect {
  static constexpr std::string_view kTag = "baud_detect";
  std::uint32_t id = 0;
  double real = 0;
  double nearest = 0;
};
BOOST_DESCRIBE_STRUCT(BaudDetect, (), (id, real, nearest))

struct Packets {
  static constexpr std::string_view kTag = "packets";
  std::uint32_t id = 0;
  // Not derived from the rows below. With paged answers it can exceed their number, so the code
  // that fills the message has to set it separately.
  std::uint64_t total = 0;
  std::vector<PacketRow> packets;
};
BOOST_DESCRIBE_STRUCT(Packets, (), (id, total, packets))

struct PacketGroups {
  static constexpr std::string_view kTag = "packet_groups";
  std::uint32_t id = 0;
  std::uint64_t total = 0;
  std::vector<PacketGroupRow> groups;
};
BOOST_DESCRIBE_STRUCT(PacketGroups, (), (id, total, groups))

struct ItemRows {
  static constexpr std::string_view kTag = "item_rows";
  std::uint32_t id = 0;
  std::uint64_t total = 0;
  std::vector<ItemRow> items;
};
BOOST_DESCRIBE_STRUCT(ItemRows, (), (id, total, items))

struct HexRows {
  static constexpr std::string_view kTag = "hex_rows";
  std::uint32_t id = 0;
  std::uint64_t total = 0;
  // The rows are objects with channel, start, end and byte, not a packed string, so the text grows
  // by a whole object per byte.
  std::vector<HexByteRow> bytes;
};
BOOST_DESCRIBE_STRUCT(HexRows, (), (id, total, bytes))

struct HexMatch {
  static constexpr std::string_view kTag = "hex_match";
  std::uint32_t id = 0;
  // Optional because 0 is a valid index: none is written as null and stays distinct from a match
  // at 0.
  std::optional<std::uint64_t> index;
  std::uint64_t ordinal = 0;
  std::uint64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(HexMatch, (), (id, index, ordinal, count))

struct MarkerAdded {
  static constexpr std::string_view kTag = "marker_added";
  std::uint32_t id = 0;
  // The id of the new marker, whereas id above belongs to the message itself. Both are plain
  // 32-bit numbers, so the compiler will not notice if they are swapped.
  std::uint32_t marker_id = 0;
};
BOOST_DESCRIBE_STRUCT(MarkerAdded, (), (id, marker_id))

struct MeasureAdded {
  static constexpr std::string_view kTag = "measure_added";
  std::uint32_t id = 0;
  // Like marker_id in MarkerAdded, this must not be confused with the id of the message.
  std::uint32_t measure_id = 0;
};
BOOST_DESCRIBE_STRUCT(MeasureAdded, (), (id, measure_id))

struct Annotations {
  static constexpr std::string_view kTag = "annotations";
  std::vector<MarkerInfo> markers;
  // Both lists travel in one message, so a measure and the markers it refers to can be read
  // together.
  std::vector<MeasureInfo> measures;
};
BOOST_DESCRIBE_STRUCT(Annotations, (), (markers, measures))

struct Overlay {
  static constexpr std::string_view kTag = "overlay";
  bool active = false;
  // Independent of active: the struct does not link the three flags, so the code that fills the
  // message has to set each one.
  bool can_undo = false;
  bool can_redo = false;
  // An empty list is written as [], so the key is present even when there is nothing to show.
  std::vector<OverlayChannelInfo> channels;
};
BOOST_DESCRIBE_STRUCT(Overlay, (), (active, can_undo, can_redo, channels))

}  // namespace quarvel::server_msg
