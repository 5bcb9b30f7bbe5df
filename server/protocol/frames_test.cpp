/*
 * Pins the frame layouts byte by byte. The helper functions build one sample frame per writer,
 * hex() turns the result into text, and ByteExactLayouts compares it with an expected string whose
 * blanks packed() removes. Two further tests look at the caps on an item's texts and points, and
 * at writing into a region that FrameWriter hands out.
 */
#include "protocol/frames.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace quarvel {
namespace {

// Two lowercase digits per byte, high half first, so multi-byte fields show up in little-endian
// order: 0x11 as a u32 reads 11000000.
std::string hex(const FrameBytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Expected frames are written field by field, blanks between fields.
std::string packed(std::string spaced) {
  // Blanks carry no meaning, so the expected strings can be grouped by field at will.
  std::erase(spaced, ' ');
  return spaced;
}

// The second item reuses "0x50" and must refer to index 1 instead of adding a third table entry.
// The third item has no texts, so its record ends right after its end sample.
FrameBytes items_frame() {
  ItemsFrameWriter w(0x11, false);
  const std::string first[] = {"START", "0x50"};
  const std::string second[] = {"0x50"};
  w.add(1, 2, 10, 20, first);
  w.add(0x0203, 0, -1, 0x0102030405060708, second);
  w.add(4, 3, 0, 0, {});
  return std::move(w).finish();
}

// The second item has no points but still writes a zero point count, since the writer was asked
// for points.
FrameBytes items_frame_with_points() {
  ItemsFrameWriter w(0x12, true);
  const std::string texts[] = {"A"};
  const ItemPoint points[] = {{5, 1}, {-2, 0xFF}};
  w.add(0, 0, 1, 2, texts, points);
  w.add(0, 0, 3, 4, {}, {});
  return std::move(w).finish();
}

FrameBytes hex_page_frame() {
  HexPageFrameWriter w(0xDEADBEEF, 5, 1000);
  w.add(0x0102, 0xAB, 1, 0x0102030405060708);
  w.add(0, 0, -1, -2);
  return std::move(w).finish();
}

// 300 is 0x12c and so appears as 2c01 followed by zeros. The smallest 64-bit value is written as a
// subtraction because its magnitude alone does not fit a signed literal.
FrameBytes transitions_frame() {
  TransitionsFrameWriter w(7);
  w.add(0, true);
  w.add(300, false);
  w.add(-9223372036854775807 - 1, true);
  return std::move(w).finish();
}

// Three columns are added though two were announced, which shows that the number only reserves
// room. The third column holds a negative and a signaling NaN; both must come out as the one
// pattern 0000c07f.
FrameBytes vac_tile_frame() {
  VacTileFrameWriter w(9, 2);
  w.add_column({1.0f, -2.0f, -2.0f, 1.0f});
  w.add_empty_column();
  w.add_column({-std::numeric_limits<float>::quiet_NaN(), 0.5f, std::numeric_limits<float>::signaling_NaN(), 0});
  return std::move(w).finish(std::nullopt, VacEdge{3.25f, 0.5f});
}

TEST(Frames, ByteExactLayouts) {
  struct Case {
    const char* name;
    FrameBytes frame;
    const char* expected;
  };
  const Case cases[] = {
      {"header alone", FrameWriter(0x01020304).finish(), "364c5651 04030201"},
      {"items",
       items_frame(),
       "364c5651 11000000 03000000"
       " 0100 02 02 0a00000000000000 1400000000000000 00000000 01000000"
       " 0302 00 01 ffffffffffffffff 0807060504030201 01000000"
       " 0400 03 00 0000000000000000 0000000000000000"
       " 02000000 05000000 5354415254 04000000 30783530"},
      {"items with points",
       items_frame_with_points(),
       "364c5651 12000000 02000000"
       " 0000 00 01 0100000000000000 0200000000000000 00000000 0200 0500000000000000 01 feffffffffffffff ff"
       " 0000 00 00 0300000000000000 0400000000000000 0000"
       " 01000000 01000000 41"},
      {"items of an unknown instance", std::move(ItemsFrameWriter(3, true)).finish(),
       "364c5651 03000000 00000000 00000000"},
      {"hex page",
       hex_page_frame(),
       "364c5651 efbeadde 05000000 e8030000 02000000"
       " 0201 ab 0100000000000000 0807060504030201"
       " 0000 00 ffffffffffffffff feffffffffffffff"},
      {"hex page of an unknown instance", std::move(HexPageFrameWriter(4, 0, 0)).finish(),
       "364c5651 04000000 00000000 00000000 00000000"},
      {"transitions",
       transitions_frame(),
       "364c5651 07000000 03000000 0000000000000000 01 2c01000000000000 00 0000000000000080 01"},
      {"transitions of a missing channel", std::move(TransitionsFrameWriter(8)).finish(),
       "364c5651 08000000 00000000"},
      {"vac tile",
       vac_tile_frame(),
       "364c5651 09000000"
       " 0000803f 000000c0 000000c0 0000803f"
       " 0000c07f 0000c07f 0000c07f 0000c07f"
       " 0000c07f 0000003f 0000c07f 00000000"
       " 0000c07f 0000c07f 00005040 0000003f"},
      {"vac tile of an unknown channel", std::move(VacTileFrameWriter(10)).finish(std::nullopt, std::nullopt),
       "364c5651 0a000000 0000c07f 0000c07f 0000c07f 0000c07f"},
  };
  // The case name is printed on a mismatch, as the hex strings alone do not tell which frame
  // failed.
  for (const auto& c : cases) EXPECT_EQ(hex(c.frame), packed(c.expected)) << c.name;
}

// An item keeps its first 255 texts and 65535 points; the counts say so.
TEST(Frames, ItemCountsAreCapped) {
  std::vector<std::string> texts;
  // The texts are all different, so repeats cannot hide a wrong table size.
  for (int i = 0; i < 300; ++i) texts.push_back(std::to_string(i));
  std::vector<ItemPoint> points(70000, ItemPoint{1, 2});
  ItemsFrameWriter w(1, true);
  w.add(0, 0, 0, 0, texts, points);
  FrameBytes frame = std::move(w).finish();
  // Header 8 and item count 4 bytes put the item at 12; channel and emphasis take 3 more.
  EXPECT_EQ(frame[15], 255);  // k, after channel and emphasis
  // The point count follows the 20 fixed bytes and 255 indices: 12 + 20 + 1020 = 1052.
  std::size_t m_at = 12 + 20 + 4 * 255;
  EXPECT_EQ(frame[m_at] | frame[m_at + 1] << 8, 65535);
  // Nine bytes per kept point: 1052 + 2 + 589815 = 590869. The table holds 255 texts because the
  // dropped ones are never entered.
  std::size_t table_at = m_at + 2 + 9 * 65535;
  EXPECT_EQ(frame[table_at], 255);  // texts in the table
  EXPECT_EQ(frame[table_at + 1], 0);
}

// Cells are rendered straight into a zeroed region of the frame.
TEST(Frames, ZeroedRegionIsFilledInPlace) {
  FrameWriter w(2, 8);
  // Only the first and last cell are set, so the bytes between them show the zero fill.
  auto cells = w.zeroed(8);
  cells[0] = 0x0d;
  cells[7] = 0x01;
  EXPECT_EQ(hex(std::move(w).finish()), packed("364c5651 02000000 0d00000000000001"));
}

}  // namespace
}  // namespace quarvel
