/*
 * Builds binary answer payloads on top of FrameWriter. A writer reserves room from the expected
 * size, appends records through its add methods and is used up by finish(), which can only be
 * called on an rvalue. The items, hex page and transitions writers put a zero count ahead of the
 * records and patch it at the end; the VAC tile writer stores no count, so the reader must know
 * the number of columns.
 */
#include "protocol/frames.h"

#include <cmath>

namespace quarvel {

namespace {

// Channel 2, emphasis 1, text count 1, start 8 and end 8 bytes.
constexpr std::size_t ITEM_BYTES = 20;  // without its text indices and points
constexpr std::size_t HEX_ENTRY_BYTES = 19;
constexpr std::size_t TRANSITION_BYTES = 9;

}  // namespace

// Items frame.

ItemsFrameWriter::ItemsFrameWriter(std::uint32_t request_id, bool with_points, std::size_t expected_items)
    : w_(request_id, 8 + expected_items * (ITEM_BYTES + 4)), with_points_(with_points) {
  w_.u32(0);  // item count, set by finish()
}

void ItemsFrameWriter::add(std::uint16_t channel, std::uint8_t emphasis, std::int64_t start, std::int64_t end,
                           std::span<const std::string> texts, std::span<const ItemPoint> points) {
  // The count below is one byte: without the cut, 300 texts would be announced as 44 while 300
  // indices followed.
  if (texts.size() > MAX_TEXTS) texts = texts.first(MAX_TEXTS);
  w_.u16(channel);
  w_.u8(emphasis);
  w_.u8(static_cast<std::uint8_t>(texts.size()));
  w_.i64(start);
  w_.i64(end);
  for (const auto& text : texts) {
    // The next free index is offered; a text already in the map keeps its first one, and fresh is
    // then false.
    auto [it, fresh] = index_.try_emplace(text, static_cast<std::uint32_t>(table_.size()));
    // Pointers to the map's keys stay valid when it rehashes, so the table needs no second copy of
    // the text.
    if (fresh) table_.push_back(&it->first);
    w_.u32(it->second);
  }
  if (with_points_) {
    if (points.size() > MAX_POINTS) points = points.first(MAX_POINTS);
    w_.u16(static_cast<std::uint16_t>(points.size()));
    for (const auto& p : points) {
      w_.i64(p.sample);
      w_.u8(p.kind);
    }
  }
  ++count_;
}

FrameBytes ItemsFrameWriter::finish() && {
  // The count is the first field after the frame header.
  w_.patch_u32(FRAME_HEADER_BYTES, count_);
  w_.u32(static_cast<std::uint32_t>(table_.size()));
  for (const std::string* text : table_) {
    w_.u32(static_cast<std::uint32_t>(text->size()));
    w_.bytes({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
  }
  return std::move(w_).finish();
}

// Hex page frame.

HexPageFrameWriter::HexPageFrameWriter(std::uint32_t request_id, std::uint32_t generation, std::uint32_t total,
                                       std::size_t expected)
    : w_(request_id, 12 + expected * HEX_ENTRY_BYTES) {
  w_.u32(generation);
  w_.u32(total);
  w_.u32(0);  // entry count, set by finish()
}

void HexPageFrameWriter::add(std::uint16_t channel, std::uint8_t value, std::int64_t start, std::int64_t end) {
  w_.u16(channel);
  w_.u8(value);
  w_.i64(start);
  w_.i64(end);
  ++count_;
}

FrameBytes HexPageFrameWriter::finish() && {
  // Generation and total, four bytes each, come before the count, hence the 8.
  w_.patch_u32(FRAME_HEADER_BYTES + 8, count_);
  return std::move(w_).finish();
}

// Transitions frame.

TransitionsFrameWriter::TransitionsFrameWriter(std::uint32_t request_id, std::size_t expected)
    : w_(request_id, 4 + expected * TRANSITION_BYTES) {
  w_.u32(0);  // entry count, set by finish()
}

void TransitionsFrameWriter::add(std::int64_t sample, bool level) {
  w_.i64(sample);
  w_.u8(level ? 1 : 0);
  ++count_;
}

FrameBytes TransitionsFrameWriter::finish() && {
  w_.patch_u32(FRAME_HEADER_BYTES, count_);
  return std::move(w_).finish();
}

// VAC tile frame.

VacTileFrameWriter::VacTileFrameWriter(std::uint32_t request_id, std::size_t columns)
    : w_(request_id, columns * 16 + 16) {}

void VacTileFrameWriter::add_column(const VacColumn& c) {
  w_.f32(c.first);
  w_.f32(c.last);
  w_.f32(c.min);
  w_.f32(c.max);
}

void VacTileFrameWriter::add_empty_column() {
  // The column still takes its 16 bytes, because columns are found by position alone.
  for (int i = 0; i < 4; ++i) w_.f32(NAN);
}

FrameBytes VacTileFrameWriter::finish(std::optional<VacEdge> before, std::optional<VacEdge> after) && {
  // Both edges are written even when absent, so the tile always ends in 16 bytes, before first and
  // after second.
  for (const auto& edge : {before, after}) {
    w_.f32(edge ? edge->x : NAN);
    w_.f32(edge ? edge->value : NAN);
  }
  return std::move(w_).finish();
}

}  // namespace quarvel
