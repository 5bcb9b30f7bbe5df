// Answers of the paged list queries over decoded data, and the marker,
// measure and overlay messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {

// The quantities a measure computes.
enum class MeasureKind : std::uint8_t {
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

enum class OverlayLevel : std::uint8_t { high, low, clear };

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

struct PacketGroupRow {
  std::uint32_t instance_id = 0;
  std::int64_t start = 0;
  std::uint32_t children = 0;
};

struct ItemRow {
  std::uint32_t instance_id = 0;
  std::uint16_t channel = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string content;
  std::uint8_t emphasis = 0;  // 0 none, 1 success, 2 warning, 3 error
};

struct HexByteRow {
  std::uint16_t channel = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::uint8_t byte = 0;
};

// The trigger marker has id 4294967295 and label "T".
struct MarkerInfo {
  std::uint32_t id = 0;
  std::string label;
  std::int64_t sample = 0;
  bool trigger = false;
};

struct MeasureResult {
  MeasureKind kind = MeasureKind::time_total;
  double value = 0;
};

struct MeasureInfo {
  std::uint32_t id = 0;
  std::string kind;
  std::uint16_t channel = 0;
  bool generator = false;
  std::uint32_t marker_a = 0;
  std::uint32_t marker_b = 0;
  std::vector<MeasureKind> kinds;
  std::uint8_t time_precision = 0;
  std::uint8_t freq_precision = 0;
  bool computing = false;
  std::vector<MeasureResult> results;
};

struct OverlayEdge {
  std::int64_t sample = 0;
  OverlayLevel level = OverlayLevel::clear;
};

struct OverlayChannelInfo {
  std::uint16_t channel = 0;
  std::vector<OverlayEdge> edges;
  bool generator = false;
};

}  // namespace quarvel

namespace quarvel::server_msg {

struct BaudDetect {
  std::uint32_t id = 0;
  double real = 0;
  double nearest = 0;
};

struct Packets {
  std::uint32_t id = 0;
  std::uint64_t total = 0;
  std::vector<PacketRow> packets;
};

struct PacketGroups {
  std::uint32_t id = 0;
  std::uint64_t total = 0;
  std::vector<PacketGroupRow> groups;
};

struct ItemRows {
  std::uint32_t id = 0;
  std::uint64_t total = 0;
  std::vector<ItemRow> items;
};

struct HexRows {
  std::uint32_t id = 0;
  std::uint64_t total = 0;
  std::vector<HexByteRow> bytes;
};

struct HexMatch {
  std::uint32_t id = 0;
  std::optional<std::uint64_t> index;
  std::uint64_t ordinal = 0;
  std::uint64_t count = 0;
};

struct MarkerAdded {
  std::uint32_t id = 0;
  std::uint32_t marker_id = 0;
};

struct MeasureAdded {
  std::uint32_t id = 0;
  std::uint32_t measure_id = 0;
};

struct Annotations {
  std::vector<MarkerInfo> markers;
  std::vector<MeasureInfo> measures;
};

struct Overlay {
  bool active = false;
  bool can_undo = false;
  bool can_redo = false;
  std::vector<OverlayChannelInfo> channels;
};

}  // namespace quarvel::server_msg
