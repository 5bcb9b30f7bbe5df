#include "hw/osprey/stream_align.h"

#include <gtest/gtest.h>

#include "hw/osprey/stream_decoder.h"

namespace quarvel::hw::osprey {
namespace {

using Bytes = std::vector<uint8_t>;

// A data word whose byte 15 keeps the data kind and whose other bytes make
// it implausible on any shifted grid (every shifted 16 bytes holds a 0xFF
// in bytes 3..14, and a control kind there needs them zero).
void data(Bytes& out) {
  uint8_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = 0xFF;
  w[15] = 0x3F;  // data kind
  out.insert(out.end(), w, w + 16);
}
void idle(Bytes& out, uint32_t count = 5) {
  uint8_t w[16] = {};
  w[0] = static_cast<uint8_t>(count);
  w[15] = 0x40;
  out.insert(out.end(), w, w + 16);
}
// `controls` idle words spread among data words to fill one chunk.
Bytes chunk_with(size_t controls, size_t words = kAlignChunk / kStreamWord) {
  Bytes b;
  for (size_t i = 0; i < words; ++i) (i < controls * 2 && i % 2 == 0) ? idle(b) : data(b);
  return b;
}
// The stream shifted: the first `skip` bytes lost.
Bytes shifted(const Bytes& b, size_t skip) { return Bytes(b.begin() + static_cast<long>(skip), b.end()); }

TEST(StreamAlign, ProofNeedsMoreThanTwiceTheRunnerUp) {
  struct Case {
    size_t first, second;
    bool proves;
  };
  for (const Case c : {Case{10, 5, false}, Case{11, 5, true}, Case{8, 0, true}, Case{2, 0, false}}) {
    // Two grids apart: offset 0 carries `first` idle words (every fourth
    // word), offset 8 `second` between them; all else is zero data words.
    Bytes b(64 * kStreamWord, 0);
    for (size_t i = 0; i < c.first; ++i) b[i * 64 + 15] = 0x40, b[i * 64] = 1;
    for (size_t i = 0; i < c.second; ++i) b[i * 64 + 40 + 15] = 0x40, b[i * 64 + 40] = 1;
    const auto proof = prove_grid(b, 3);
    EXPECT_EQ(proof.has_value(), c.proves) << c.first << " against " << c.second;
    if (proof) {
      EXPECT_EQ(proof->offset, 0u);
    }
  }
}

TEST(StreamAlign, MinimumCountsAndFloorOfThree) {
  const Bytes b = chunk_with(5);
  EXPECT_FALSE(prove_grid(b, 8));  // a chunk check needs 8
  EXPECT_TRUE(prove_grid(b, 3));   // the diagnostics need 3
  EXPECT_FALSE(prove_grid(chunk_with(2), 0));
}

TEST(StreamAlign, HealthyStreamIsProvenAndNeverCut) {
  GridTracker t(1);
  EXPECT_FALSE(t.check_chunk(chunk_with(10)));
  EXPECT_TRUE(t.proven());
  EXPECT_FALSE(t.check_chunk(chunk_with(1)));  // fast path
  EXPECT_EQ(t.resyncs(), 0u);
}

TEST(StreamAlign, ShiftedStreamIsCutByProofToItsGrid) {
  GridTracker t(2);
  ASSERT_FALSE(t.check_chunk(chunk_with(10)));
  Bytes next = chunk_with(20, kAlignChunk / kStreamWord + 1);
  next = shifted(next, 16 - 4);  // 12 bytes lost: words now start at offset 4
  next.resize(kAlignChunk);
  const auto cut = t.check_chunk(next);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->end, 0u);  // nothing plausible on the old grid
  EXPECT_EQ(cut->resume % kStreamWord, 4u);
  EXPECT_EQ(t.resyncs(), 1u);
  EXPECT_EQ(t.orphan_bytes(), cut->resume - cut->end);
  EXPECT_NE(t.last_line().find("osprey grp2: re-aligned by PROOF — current grid: "), std::string::npos);
  EXPECT_NE(t.last_line().find("+4 proves 19."), std::string::npos);
}

TEST(StreamAlign, FirstProofOfAnOffStartReadsAligned) {
  GridTracker t(0);
  Bytes b = chunk_with(20, kAlignChunk / kStreamWord + 1);
  b = shifted(b, 16 - 8);
  b.resize(kAlignChunk);
  ASSERT_TRUE(t.check_chunk(b));
  EXPECT_NE(t.last_line().find("osprey grp0: aligned by PROOF"), std::string::npos);
}

TEST(StreamAlign, EliminationOnlyWhenOneFourByteOffsetSurvives) {
  // Data words only, with no control word to prove anything: offset 0 always
  // survives the elimination, so nothing is cut.
  GridTracker t(0);
  EXPECT_FALSE(t.check_chunk(chunk_with(0)));
  // The same words shifted by 12 bytes: only offset 4 reads them as data.
  Bytes b = chunk_with(0, kAlignChunk / kStreamWord + 1);
  b = shifted(b, 12);
  b.resize(kAlignChunk);
  const auto cut = t.check_chunk(b);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->end, 0u);
  EXPECT_EQ(cut->resume, 4u);  // no control word on the new grid: offset + end
  EXPECT_FALSE(t.proven());    // an elimination proves nothing
  EXPECT_NE(t.last_line().find("by ELIMINATION — current grid: "), std::string::npos);
  EXPECT_NE(t.last_line().find("0 proof(s); +4 is the only plausible one. Cut at 0 B"), std::string::npos);
}

TEST(StreamAlign, CutEndsAfterTheLastControlWordOnTheOldGrid) {
  GridTracker t(0);
  ASSERT_FALSE(t.check_chunk(chunk_with(10)));
  // Three good words (one idle) then 6 bytes lost, then 20 idle words.
  Bytes b;
  data(b), idle(b), data(b);
  Bytes rest = chunk_with(24, kAlignChunk / kStreamWord);
  b.insert(b.end(), rest.begin() + 6, rest.end());
  b.resize(kAlignChunk);
  const auto cut = t.check_chunk(b);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->end, 32u);
  EXPECT_EQ(cut->resume % kStreamWord, 10u);
  EXPECT_GE(cut->resume, cut->end);
}

TEST(StreamAlign, CheckingOffMarksProvenWithoutLooking) {
  GridTracker t(0, false);
  Bytes b = shifted(chunk_with(20, kAlignChunk / kStreamWord + 1), 4);
  EXPECT_FALSE(t.check_chunk(b));
  EXPECT_TRUE(t.proven());
}

TEST(StreamAlign, FlushAlwaysReadsReAligned) {
  GridTracker t(3);
  Bytes b = shifted(chunk_with(12, 40), 16 - 4);
  ASSERT_TRUE(t.check_flush(b));
  EXPECT_NE(t.last_line().find("osprey grp3: re-aligned by PROOF"), std::string::npos);
  EXPECT_NE(t.last_line().find("proves 11 (flush)"), std::string::npos);
  GridTracker u(3);
  EXPECT_FALSE(u.check_flush(chunk_with(12, 40)));
  EXPECT_TRUE(u.proven());
}

}  // namespace
}  // namespace quarvel::hw::osprey
