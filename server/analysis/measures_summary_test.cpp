// The measuring kernel against a plain reading of the rules: every kind,
// asked for alone and all together, over random rows and random windows,
// with the markers anywhere (inside chunks, at chunk and run boundaries,
// beyond both ends), must give exactly the reference's value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "trs/entry.h"
#include "trs/trs_iter.h"
#include "trs/trs_store.h"
#include "analysis/measures.h"

namespace quarvel {
namespace {

// One pass over the entries of the window, edge by edge, as the rules read.
measures::Stats reference(const TrsSnapshot& snap, int64_t a, int64_t b, double period) {
  measures::Stats s = measures::empty_stats(a, b, period);
  TrsIter it(snap);
  it.seek(s.start);
  while (auto t = it.next()) {
    if (t->initial) continue;
    const auto at = static_cast<int64_t>(t->sample);
    if (at > s.end) break;
    const bool rising = t->level;
    rising ? ++s.rising : ++s.falling;
    if (s.level == 2) {
      (rising ? s.low_total : s.high_total) += at - s.start;
      s.ref_edge = at;
      s.ref_rising = rising;
      s.mid_pending = true;
    } else {
      const int64_t d = at - s.last_edge;
      const bool pulse = s.level == (rising ? 0 : 1);
      if (rising) {
        s.low_total += d;
        s.low_between += d;
        if (pulse) {
          s.low_longest = std::max(s.low_longest, d);
          if (d > 0) s.low_shortest = std::min(s.low_shortest, d);
          s.low_sum += d;
          ++s.low_count;
        }
      } else {
        s.high_total += d;
        s.high_between += d;
        if (pulse) {
          s.high_longest = std::max(s.high_longest, d);
          if (d > 0) s.high_shortest = std::min(s.high_shortest, d);
          s.high_sum += d;
          ++s.high_count;
        }
      }
      if (s.mid_pending) {
        s.mid_edge = at;
        s.mid_pending = false;
      } else {
        const int64_t p = at - s.ref_edge;
        if (p > 0) {
          const double f = 1.0 / (s.period * static_cast<double>(p));
          s.freq_min = std::min(s.freq_min, f);
          s.freq_max = std::max(s.freq_max, f);
          s.freq_inverse_sum += inverse_length(static_cast<uint64_t>(p));
          const int64_t high = s.ref_rising ? s.mid_edge - s.ref_edge : at - s.mid_edge;
          const double r = static_cast<double>(high) / static_cast<double>(p);
          s.duty_min = std::min(s.duty_min, r);
          s.duty_max = std::max(s.duty_max, r);
          ++s.periods;
        }
        s.ref_edge = at;
        s.ref_rising = rising;
        s.mid_pending = true;
      }
    }
    s.last_edge = at;
    s.level = rising ? 1 : 0;
  }
  if (s.level == 1) s.high_total += s.end - s.last_edge;
  else if (s.level == 0) s.low_total += s.end - s.last_edge;
  return s;
}

struct Row {
  TrsStoreRef store;
  TrsSnapshot half;  // published while the row was half written
};

// Mostly short gaps, some long ones (entries of several bytes), some of 0
// samples, a few repeated levels, chunks sealed early now and then with a
// repeated level beside the seal.
// Without `zero_gaps` no stretch is 0 samples long, so that no duty ratio
// is 0 or 1 and a wrong one can show as an extreme.
Row random_row(std::mt19937_64& rng, uint64_t changes, uint64_t first, bool zero_gaps) {
  Row row{TrsStore::create(), {}};
  auto w = row.store->writer();
  bool level = rng() & 1;
  w.hold_until(0, level);
  uint64_t at = first;
  for (uint64_t i = 0; i < changes; ++i) {
    const uint64_t kind = rng() % 100;
    at += kind < 3 && zero_gaps ? 0 : kind < 8 ? 100 + rng() % 100000 : 1 + rng() % 16;
    if (rng() % 200 != 0) level = !level;
    w.push(at, level);
    if (rng() % 200 == 0) {
      // A level repeated as a chunk's last edge, or as the first or second
      // edge of the next chunk (and so, now and then, of a run). A long
      // stretch after it makes the period it opens an extreme duty ratio.
      const uint64_t where = rng() % 3;
      if (where == 0) w.push(++at, level);
      w.seal_chunk();
      if (where == 1) w.push(++at, level);
      if (where == 2) {
        w.push(++at, level = !level);
        w.push(++at, level);
      }
      at += 10'000'000;
    }
    if (i == changes / 2) {
      w.publish();
      row.half = row.store->snapshot();
    }
  }
  w.hold_until(at + 1 + rng() % 50, level);
  w.publish();
  return row;
}

// The same entries re-encoded into chunks of `per` chunks each, as a file
// may hold them: far longer than those a writer seals.
TrsStoreRef merged(const TrsSnapshot& snap, size_t per) {
  std::vector<TrsChunkRef> chunks;
  for (size_t c = 0; c < snap.chunk_count(); c += per) {
    const uint64_t base = snap.chunk(c).first_sample;
    std::vector<uint8_t> bytes;
    for (size_t i = c; i < std::min(c + per, snap.chunk_count()); ++i) {
      const TrsChunk& ch = snap.chunk(i);
      for (const uint8_t* p = ch.begin(); p < ch.end();) {
        const DecodedEntry e = decode_entry(p, ch.end());
        uint8_t out[kMaxEntryBytes];
        bytes.insert(bytes.end(), out, out + encode_entry(ch.first_sample + e.offset - base, e.level, out));
        p += e.length;
      }
    }
    chunks.push_back(*TrsChunk::from_bytes(bytes, base, snap.transitions_before(c)));
  }
  return *TrsStore::from_chunks(std::move(chunks), snap.end_sample, snap.level);
}

std::vector<std::pair<int64_t, int64_t>> windows(std::mt19937_64& rng, const TrsSnapshot& snap) {
  std::vector<int64_t> marks{-3, 0, snap.end_sample, snap.end_sample + 9};
  auto any = [&] { return static_cast<int64_t>(rng() % static_cast<uint64_t>(snap.end_sample + 20)) - 10; };
  for (int i = 0; i < 8; ++i) marks.push_back(any());
  for (int i = 0; i < 8 && snap.chunk_count() > 0; ++i) {
    // Chunk boundaries, every third one where a run begins.
    size_t c = rng() % snap.chunk_count();
    if (i % 3 == 0) c -= c % kRunChunks;
    const auto& ix = snap.index(c);
    for (int64_t d : {-1, 0, 1}) {
      marks.push_back(static_cast<int64_t>(ix.first_sample) + d);
      marks.push_back(static_cast<int64_t>(ix.last_sample) + d);
    }
  }
  std::vector<std::pair<int64_t, int64_t>> out;
  for (int i = 0; i < 24; ++i) out.emplace_back(marks[rng() % marks.size()], marks[rng() % marks.size()]);
  out.emplace_back(-3, snap.end_sample + 9);
  return out;
}

void expect_as_reference(const TrsSnapshot& snap, std::mt19937_64& rng, double period) {
  const std::vector<std::string> every(measures::kind_names().begin(), measures::kind_names().end());
  for (auto [a, b] : windows(rng, snap)) {
    const measures::Stats want = reference(snap, a, b, period);
    // Alone first: totals and counts before any run summary is made (the
    // first window), and with them made (the later ones).
    for (const auto& kind : every) {
      const std::vector<std::string> one{kind};
      const auto alone = measures::scan(snap, a, b, period, {}, measures::needs_of(one));
      ASSERT_TRUE(alone);
      EXPECT_EQ(measures::value(*alone, kind), measures::value(want, kind)) << kind << " alone over " << a << ".." << b;
    }
    const auto all = measures::scan(snap, a, b, period, {}, measures::needs_of(every));
    ASSERT_TRUE(all);
    for (const auto& kind : every)
      EXPECT_EQ(measures::value(*all, kind), measures::value(want, kind)) << kind << " with the others over " << a << ".." << b;
  }
}

TEST(MeasureKernel, RunSummariesGiveWhatThePlainReadingGives) {
  std::mt19937_64 rng(20);
  const double periods[] = {1e-8, 1.0 / 3, std::numeric_limits<double>::infinity()};
  for (int r = 0; r < 9; ++r) {
    // Rows far out give up the summaries (their ratios are no longer exact).
    const uint64_t first = r == 8 ? (uint64_t{1} << 53) - 20000 : rng() % 1000;
    const Row row = random_row(rng, 10000 + rng() % 10000, first, r % 2 == 0);
    const TrsSnapshot snap = row.store->snapshot();
    ASSERT_GT(snap.run_count(), 1u);
    SCOPED_TRACE("row " + std::to_string(r));
    const double period = periods[r % 3];
    expect_as_reference(snap, rng, period);
    expect_as_reference(row.half, rng, period);
    // Stores made from chunks (loading) and duplicates carry the same runs.
    std::vector<TrsChunkRef> chunks;
    for (size_t i = 0; i < snap.chunk_count(); ++i) chunks.push_back(snap.chunk_ref(i));
    auto loaded = TrsStore::from_chunks(std::move(chunks), snap.end_sample, snap.level);
    ASSERT_TRUE(loaded);
    expect_as_reference((*loaded)->snapshot(), rng, period);
    expect_as_reference(merged(snap, 7)->snapshot(), rng, period);
    const std::vector<TrsStoreRef> one{row.store};
    expect_as_reference(duplicate_stores(one)[0]->snapshot(), rng, period);
  }
}

// A loaded row of many runs, none summarised yet: its runs are made side
// by side, in more than one batch, and combine as the plain reading goes.
TEST(MeasureKernel, RunsMadeSideBySideGiveWhatThePlainReadingGives) {
  std::mt19937_64 rng(31);
  const Row row = random_row(rng, 300'000, 3, true);
  const TrsSnapshot snap = row.store->snapshot();
  ASSERT_GT(snap.run_count(), 130u);  // more than two batches
  auto fresh = [&] {
    std::vector<TrsChunkRef> chunks;
    for (size_t i = 0; i < snap.chunk_count(); ++i) chunks.push_back(snap.chunk_ref(i));
    return (*TrsStore::from_chunks(std::move(chunks), snap.end_sample, snap.level))->snapshot();
  };
  const auto& ix = snap.index(37);
  for (auto [a, b] : std::vector<std::pair<int64_t, int64_t>>{
           {-3, snap.end_sample + 9}, {static_cast<int64_t>(ix.first_sample) + 1, snap.end_sample / 2}}) {
    const measures::Stats want = reference(snap, a, b, 1e-8);
    for (auto kind : measures::kind_names()) {
      const TrsSnapshot loaded = fresh();
      const std::vector<std::string> one{std::string(kind)};
      const auto got = measures::scan(loaded, a, b, 1e-8, {}, measures::needs_of(one));
      ASSERT_TRUE(got);
      EXPECT_EQ(measures::value(*got, kind), measures::value(want, kind)) << kind << " over " << a << ".." << b;
    }
  }
  // Asked to give up, it stops between batches.
  int asked = 0;
  EXPECT_FALSE(measures::scan(fresh(), -3, snap.end_sample, 1e-8, [&] { return ++asked < 2; }));
  EXPECT_EQ(asked, 2);
}

// Period frequencies are summed exactly: the order of the sum cannot show.
TEST(MeasureKernel, InverseLengthsAreRoundedFixedPoint) {
  EXPECT_EQ(inverse_length(1), uint128{1} << 64);
  EXPECT_EQ(inverse_length(2), uint128{1} << 63);
  EXPECT_EQ(inverse_length(3), uint128{6148914691236517205u});  // 2^64 / 3 = ...5.33
  EXPECT_EQ(inverse_length(UINT64_MAX), uint128{1});
  EXPECT_EQ(inverse_length(uint64_t{1} << 63), uint128{2});
}

}  // namespace
}  // namespace quarvel
