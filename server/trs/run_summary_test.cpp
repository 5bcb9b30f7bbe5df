// Run summaries read four edges at a time against the edge-by-edge reading:
// every field must be the same, over random chunks of every length (none,
// a few, odd counts, several hundred edges), with stretches of 0, small,
// around the small-length table's end, long, beyond what converts exactly
// and out of order, with alternating levels and with repeated ones.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "trs/entry.h"
#include "trs/run_summary.h"
#include "trs/trs_chunk.h"
#include "trs/trs_slab.h"

namespace quarvel {
namespace {

struct Edge {
  uint64_t sample;
  bool level;
};

TrsChunkRef chunk_of(TrsSlabArena& arena, uint64_t base, const std::vector<Edge>& edges) {
  std::vector<uint8_t> bytes;
  uint8_t buf[kMaxEntryBytes];
  uint64_t last = base;
  for (const Edge& e : edges) {
    const size_t n = encode_entry(e.sample - base, e.level, buf);
    bytes.insert(bytes.end(), buf, buf + n);
    last = std::max(last, e.sample);
  }
  return TrsChunk::make(arena, bytes, base, last, 0, static_cast<uint32_t>(edges.size()));
}

enum class Gaps { tiny, busy, around_small_end, long_ones, beyond_exact, out_of_order };

std::vector<Edge> random_edges(std::mt19937_64& rng, uint64_t base, size_t n, Gaps gaps, bool repeats, bool& level) {
  std::vector<Edge> out;
  uint64_t at = base;
  for (size_t i = 0; i < n; ++i) {
    uint64_t gap = 0;
    switch (gaps) {
      case Gaps::tiny: gap = rng() % 3; break;
      case Gaps::busy: gap = 1 + rng() % 16; break;
      case Gaps::around_small_end: gap = 120 + rng() % 20; break;
      case Gaps::long_ones: gap = rng() % 8 ? 1 + rng() % 16 : rng() % 100000; break;
      case Gaps::beyond_exact: gap = rng() % 64 ? 1 + rng() % 16 : uint64_t{1} << (50 + rng() % 3); break;
      case Gaps::out_of_order: gap = 1 + rng() % 16; break;
    }
    at += gap;
    uint64_t sample = at;
    // An entry now and then below the one before, which the summaries never
    // see from a store but must still add up as the plain reading does.
    if (gaps == Gaps::out_of_order && rng() % 50 == 0) sample = at - std::min<uint64_t>(at - base, 1 + rng() % 30);
    if (!(repeats && rng() % 40 == 0)) level = !level;
    out.push_back({sample, level});
  }
  return out;
}

void expect_same(const RunSummary& v, const RunSummary& p, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(v.entries, p.entries);
  EXPECT_EQ(v.edges, p.edges);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(v.first[i].sample, p.first[i].sample);
    EXPECT_EQ(v.first[i].rising, p.first[i].rising);
    EXPECT_EQ(v.last[i].sample, p.last[i].sample);
    EXPECT_EQ(v.last[i].rising, p.last[i].rising);
  }
  EXPECT_EQ(v.rising, p.rising);
  EXPECT_EQ(v.high_between, p.high_between);
  EXPECT_EQ(v.low_between, p.low_between);
  for (auto [a, b] : {std::pair{&v.high, &p.high}, std::pair{&v.low, &p.low}}) {
    EXPECT_EQ(a->longest, b->longest);
    EXPECT_EQ(a->shortest, b->shortest);
    EXPECT_EQ(a->sum, b->sum);
    EXPECT_EQ(a->count, b->count);
  }
  for (int parity = 0; parity < 2; ++parity) {
    const RunPeriods &a = v.periods[parity], &b = p.periods[parity];
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.shortest, b.shortest);
    EXPECT_EQ(a.longest, b.longest);
    // Bit for bit, the sign of a zero included.
    EXPECT_EQ(std::memcmp(&a.duty_min, &b.duty_min, sizeof(double)), 0) << a.duty_min << " " << b.duty_min;
    EXPECT_EQ(std::memcmp(&a.duty_max, &b.duty_max, sizeof(double)), 0) << a.duty_max << " " << b.duty_max;
    EXPECT_TRUE(a.inverse_sum == b.inverse_sum);
  }
}

TEST(RunSummary, VectorReadingGivesWhatThePlainOneGives) {
  if (!RunSummariser::vector_available()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937_64 rng(20261219);
  TrsSlabArena arena;
  const size_t lengths[] = {0, 1, 2, 3, 7, 8, 9, 10, 11, 13, 250, 251, 509, 510};
  for (Gaps gaps : {Gaps::tiny, Gaps::busy, Gaps::around_small_end, Gaps::long_ones, Gaps::beyond_exact,
                    Gaps::out_of_order}) {
    for (bool repeats : {false, true}) {
      for (int round = 0; round < 12; ++round) {
        // A few chunks in a row, each of a length from the table or random.
        std::vector<TrsChunkRef> chunks;
        bool level = rng() & 1;
        uint64_t base = rng() % 1000;
        const size_t count = 1 + rng() % 5;
        for (size_t c = 0; c < count; ++c) {
          const size_t n = rng() % 3 ? lengths[rng() % std::size(lengths)] : rng() % 600;
          const auto edges = random_edges(rng, base, n, gaps, repeats, level);
          chunks.push_back(chunk_of(arena, base, edges));
          for (const Edge& e : edges) base = std::max(base, e.sample);
          base += rng() % 4;
        }
        const bool opens_store = rng() & 1;
        for (RunFields fields : {RunFields::all, RunFields::no_periods, RunFields::levels}) {
          RunSummariser vector(fields, true), plain(fields, false);
          for (size_t c = 0; c < chunks.size(); ++c) {
            vector.add(*chunks[c], opens_store && c == 0);
            plain.add(*chunks[c], opens_store && c == 0);
          }
          expect_same(vector.summary(), plain.summary(), "summary");
        }
      }
    }
  }
}

}  // namespace
}  // namespace quarvel
