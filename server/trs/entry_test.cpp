/*
 * Checks the exact bytes encode_entry writes and that decode_entry reads them back, then that
 * input without a final byte gives length 0.
 */
#include "trs/entry.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarvel {
namespace {

TEST(Entry, EncodesTheDocumentedExamplesAndDecodesThemBack) {
  struct Case { uint64_t offset; bool level; std::vector<uint8_t> bytes; };
  // For 100 with level 1, the low group is 36, giving 36 << 2 | 2 | 1 = 0x93; the rest is 1,
  // giving 1 << 2 | 2 = 0x06.
  const Case cases[] = {
      {0, false, {0x00}}, {0, true, {0x02}}, {63, true, {0xFE}}, {64, false, {0x01, 0x04}},
      {100, true, {0x93, 0x06}}, {4095, false, {0xFD, 0xFC}}, {4096, true, {0x03, 0x03, 0x06}},
  };
  for (const auto& c : cases) {
    uint8_t buf[kMaxEntryBytes];
    size_t n = encode_entry(c.offset, c.level, buf);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes) << c.offset;
    auto d = decode_entry(buf, buf + n);
    EXPECT_EQ(d.offset, c.offset);
    EXPECT_EQ(d.level, c.level);
    EXPECT_EQ(d.length, n);
  }
}

TEST(Entry, FullWidthOffsetTakesElevenBytes) {
  uint8_t buf[kMaxEntryBytes];
  // Ten groups hold 60 bits; the eleventh carries the last 4.
  EXPECT_EQ(encode_entry(UINT64_MAX, true, buf), 11u);
  auto d = decode_entry(buf, buf + 11);
  EXPECT_EQ(d.offset, UINT64_MAX);
  EXPECT_EQ(d.length, 11u);
}

TEST(Entry, MalformedAndCutOffDecodeToZeroLength) {
  // Each byte announces another, so decoding gives up after kMaxEntryBytes.
  std::vector<uint8_t> twelve(12, 0x01);
  EXPECT_EQ(decode_entry(twelve.data(), twelve.data() + twelve.size()).length, 0u);
  uint8_t cut[] = {0x01, 0x05};
  EXPECT_EQ(decode_entry(cut, cut + 2).length, 0u);
  EXPECT_EQ(decode_entry(cut, cut).length, 0u);
}

}  // namespace
}  // namespace quarvel
