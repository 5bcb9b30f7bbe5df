// The payload writers of the items, hex page, transitions and VAC tile
// frames, built on the common FrameWriter (which the tile renderer uses
// directly).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/frame_writer.h"

namespace quarvel {

// One point of a decoded item: its sample and its kind.
struct ItemPoint {
  std::int64_t sample = 0;
  std::uint8_t kind = 0;
};

// The answer to `items`: n item records, then the text table. Each distinct
// text is stored once, in order of first use; an item refers to its texts by
// index.
class ItemsFrameWriter {
 public:
  static constexpr std::size_t MAX_TEXTS = 255;     // per item
  static constexpr std::size_t MAX_POINTS = 65535;  // per item

  // `expected_items` only reserves room.
  ItemsFrameWriter(std::uint32_t request_id, bool with_points, std::size_t expected_items = 0);

  // Only the first MAX_TEXTS texts and MAX_POINTS points are kept; points are
  // written only when the request asked for them.
  void add(std::uint16_t channel, std::uint8_t emphasis, std::int64_t start, std::int64_t end,
           std::span<const std::string> texts, std::span<const ItemPoint> points = {});
  FrameBytes finish() &&;

 private:
  FrameWriter w_;
  bool with_points_;
  std::uint32_t count_ = 0;
  std::unordered_map<std::string, std::uint32_t> index_;
  std::vector<const std::string*> table_;  // keys of index_, in order of first use
};

// The answer to `hex_page`: the instance's hex generation and byte total,
// then 19-byte entries.
class HexPageFrameWriter {
 public:
  HexPageFrameWriter(std::uint32_t request_id, std::uint32_t generation, std::uint32_t total,
                     std::size_t expected = 0);
  void add(std::uint16_t channel, std::uint8_t value, std::int64_t start, std::int64_t end);
  FrameBytes finish() &&;

 private:
  FrameWriter w_;
  std::uint32_t count_ = 0;
};

// The answer to `transitions`: a count, then (sample, level after it).
class TransitionsFrameWriter {
 public:
  explicit TransitionsFrameWriter(std::uint32_t request_id, std::size_t expected = 0);
  void add(std::int64_t sample, bool level);
  FrameBytes finish() &&;

 private:
  FrameWriter w_;
  std::uint32_t count_ = 0;
};

struct VacColumn {
  float first = 0;
  float last = 0;
  float min = 0;
  float max = 0;
};

// A sample just outside the tile: x in columns relative to the tile's first
// sample, and its value.
struct VacEdge {
  float x = 0;
  float value = 0;
};

// The answer to `vac_tile`: four floats per column, then the two edge
// samples. Empty columns and absent edges are NaN.
class VacTileFrameWriter {
 public:
  explicit VacTileFrameWriter(std::uint32_t request_id, std::size_t columns = 0);
  void add_column(const VacColumn& c);
  void add_empty_column();
  FrameBytes finish(std::optional<VacEdge> before, std::optional<VacEdge> after) &&;

 private:
  FrameWriter w_;
};

}  // namespace quarvel
