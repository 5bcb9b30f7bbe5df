// The records a decoder run collects: decoded items, packet-view entries,
// hex-view bytes and virtual analog channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::script {

struct ItemPoint {
  int64_t sample = 0;
  uint8_t kind = 0;  // 0..8, the drawing code the decoder chose
  bool operator==(const ItemPoint&) const = default;
};

inline constexpr size_t kMaxItemPoints = 1000;

struct DecItem {
  std::vector<std::string> content;  // the first one is the item's text in lists
  std::vector<ItemPoint> points;     // at most kMaxItemPoints
  int64_t start = 0;
  int64_t end = 0;
  uint16_t channel = 0;
  uint8_t emphasis = 0;  // 0 none, 1 success, 2 warning, 3 error
  bool operator==(const DecItem&) const = default;
};

struct Packet {
  std::string title;
  std::string content;
  std::string title_bg;
  std::string content_bg;
  int64_t start = 0;
  int64_t end = 0;
  uint16_t channel = 0;
  bool root = false;  // opens a group; the packets up to the next root are its children
  bool operator==(const Packet&) const = default;
};

struct VacSample {
  int64_t sample = 0;
  double value = 0;
};

struct HexByte {
  int64_t start = 0;
  int64_t end = 0;
  uint16_t channel = 0;
  uint8_t value = 0;
  bool operator==(const HexByte&) const = default;
};

struct HexPage {
  uint64_t total = 0;
  uint32_t generation = 0;
  std::vector<HexByte> bytes;
};

struct VacCell {
  float first;
  float last;
  float min;
  float max;
};

}  // namespace quarvel::script
