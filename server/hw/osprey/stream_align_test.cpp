#include "hw/osprey/stream_align.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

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

// The proof read plainly: every offset's words counted, no shortcut.
std::optional<GridCandidate> plain_proof(const Bytes& b, size_t minimum) {
  std::vector<GridCandidate> c = grid_candidates(b, 0, kStreamWord);
  std::stable_sort(c.begin(), c.end(), [](const auto& x, const auto& y) { return x.control > y.control; });
  if (c.empty() || c[0].control < std::max<size_t>(minimum, 3)) return std::nullopt;
  if (c.size() > 1 && c[0].control <= 2 * c[1].control) return std::nullopt;
  return c[0];
}

// A chunk check read plainly: the grid offset it moves to, if it cuts.
std::optional<size_t> plain_check(const Bytes& chunk, bool& proven) {
  size_t implausible = 0, control = 0;
  for (size_t at = 0; at + kStreamWord <= chunk.size(); at += kStreamWord) {
    if (!plausible_word(chunk.data() + at)) ++implausible;
    else if (word_kind(chunk.data() + at) != WordKind::data) ++control;
  }
  if (proven && implausible <= 2 && control > 0) return std::nullopt;
  if (const auto proof = plain_proof(chunk, 8)) {
    if (proof->offset == 0 || control >= proof->control) {
      proven = proven || proof->offset == 0;
      return std::nullopt;
    }
    proven = true;
    return proof->offset;
  }
  if (control > 0 || implausible <= 2) return std::nullopt;
  const auto left = plausible_offsets_4(chunk);
  if (left.size() != 1 || left[0] == 0) return std::nullopt;
  return left[0];
}

// Random words: data of random samples, zero data words (quiet channels),
// control words of some of the kinds (now and then implausible), in
// proportions drawn per stream: none to many zero words, so the proof's
// cheap count is passed as well as failed.
Bytes random_words(std::mt19937_64& rng, size_t words) {
  std::uniform_real_distribution<> u(0, 1);
  const double zeros[] = {0, 0.05 * u(rng), 0.6 * u(rng)};
  const double zero = zeros[rng() % 3];
  const double control = 0.15 * u(rng);
  const bool quiet = rng() % 2;
  const unsigned kinds = 1 + rng() % 7;  // a non-empty set of idle, trigger, sync
  Bytes out;
  for (size_t i = 0; i < words; ++i) {
    uint8_t w[16] = {};
    const double r = u(rng);
    if (r < control) {
      unsigned kind;
      do kind = 1 + rng() % 3;
      while (!((kinds >> (kind - 1)) & 1));
      w[15] = static_cast<uint8_t>(kind << 6);
      w[0] = static_cast<uint8_t>(rng() | 1);
      if (kind == 1) w[1] = static_cast<uint8_t>(rng()), w[2] = static_cast<uint8_t>(rng());
      if (rng() % 10 == 0) w[3 + rng() % 12] = static_cast<uint8_t>(1 + rng() % 255);
    } else if (r >= control + zero) {
      for (auto& x : w) x = static_cast<uint8_t>(rng());
      w[15] &= 0x3F;
      if (quiet && rng() % 4 == 0) std::fill(w + 4, w + 12, 0);  // a run of quiet samples
    }
    out.insert(out.end(), w, w + 16);
  }
  return out;
}

TEST(StreamAlign, ProofAndChunkCheckEqualThePlainReadOnRandomStreams) {
  std::mt19937_64 rng(59);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // A stream that loses 1..15 bytes somewhere in the middle, read chunk by
    // chunk on the grid it started on, as a lane does before it cuts.
    Bytes b = random_words(rng, 8 * kAlignChunk / kStreamWord);
    const size_t at = rng() % b.size(), lost = 1 + rng() % 15;
    b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(b.size(), at + lost)));
    GridTracker t(0);
    bool proven = false;
    for (size_t from = 0; from + kAlignChunk <= b.size(); from += kAlignChunk) {
      const Bytes chunk(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + kAlignChunk));
      for (size_t minimum : {size_t{3}, size_t{8}}) {
        const auto got = prove_grid(chunk, minimum), want = plain_proof(chunk, minimum);
        ASSERT_EQ(got.has_value(), want.has_value()) << from << " minimum " << minimum;
        if (got) {
          EXPECT_EQ(got->offset, want->offset);
          EXPECT_EQ(got->control, want->control);
        }
      }
      const auto cut = t.check_chunk(chunk);
      const auto want = plain_check(chunk, proven);
      ASSERT_EQ(cut.has_value(), want.has_value()) << from;
      if (cut) {
        EXPECT_EQ(cut->resume % kStreamWord, *want) << from;
      }
      EXPECT_EQ(t.proven(), proven) << from;
    }
    // A flush's tail of any length.
    const Bytes tail(b.begin(), b.begin() + static_cast<long>(rng() % kAlignChunk));
    const auto got = prove_grid(tail, 8), want = plain_proof(tail, 8);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      EXPECT_EQ(got->offset, want->offset);
    }
  }
}

}  // namespace
}  // namespace quarvel::hw::osprey
