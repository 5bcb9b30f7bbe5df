#include "trs/trs_iter.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "trs/trs_store.h"
#include "trs/trs_test_util.h"

namespace quarvel {
namespace {

// Transitions at 10, 20, ... 10*n over several chunks (two-byte entries past 64).
TrsSnapshot spaced(uint64_t n) {
  auto store = TrsStore::create();
  auto w = store->writer();
  for (uint64_t i = 1; i <= n; ++i) w.push(10 * i, i % 2);
  w.publish();
  return store->snapshot();
}

TEST(TrsIter, SeekBetweenTransitions) {
  auto s = spaced(1000);
  ASSERT_GT(s.chunk_count(), 2u);
  struct Case { int64_t target; std::optional<uint64_t> next, prev; };
  const Case cases[] = {
      {-5, 0, std::nullopt}, {0, 0, std::nullopt}, {1, 10, 0}, {10, 10, 0}, {15, 20, 10},
      {5001, 5010, 5000}, {9999, 10000, 9990}, {10000, 10000, 9990}, {10001, std::nullopt, 10000},
  };
  for (const auto& c : cases) {
    TrsIter a(s), b(s);
    a.seek(c.target);
    b.seek(c.target);
    auto n = a.next();
    auto p = b.prev();
    EXPECT_EQ(n ? std::optional(n->sample) : std::nullopt, c.next) << c.target;
    EXPECT_EQ(p ? std::optional(p->sample) : std::nullopt, c.prev) << c.target;
  }
}

TEST(TrsIter, PrevThenNextReturnsTheSameEntryAndFlags) {
  auto s = spaced(300);
  TrsIter it(s);
  it.seek(20000);  // past the end
  auto last = it.prev();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->sample, 3000u);
  EXPECT_TRUE(last->last);
  auto again = it.next();
  EXPECT_EQ(again, last);

  // Backwards over every chunk boundary down to the initial entry.
  TrsIter back(s);
  back.seek(20000);
  std::vector<uint64_t> samples;
  std::optional<Transition> t;
  while ((t = back.prev())) samples.push_back(t->sample);
  ASSERT_EQ(samples.size(), 301u);
  EXPECT_EQ(samples.front(), 3000u);
  EXPECT_EQ(samples.back(), 0u);
  TrsIter fwd(s);
  auto first = fwd.next();
  EXPECT_TRUE(first->initial);
  EXPECT_FALSE(first->last);
}

TEST(TrsIter, EmptyChunksAreSkipped) {
  auto a = *TrsChunk::from_bytes(std::vector<uint8_t>{0x00}, 0, 0);
  auto b = *TrsChunk::from_bytes(std::vector<uint8_t>{0x02, 0x04}, 64, 1);
  // Empty chunks never come from the writer; build such a snapshot by hand.
  auto dir = std::make_shared<ChunkDirectory>();
  auto e = *TrsChunk::from_bytes({}, 5, 1);
  dir->append(a, {0, 0, 0});
  dir->append(e, {5, 5, 1});
  dir->append(b, {64, 65, 1});
  dir->append(e, {70, 70, 3});
  TrsSnapshot s(dir, 4, 70, 3, false);
  auto t = testing_util::all_transitions(s);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].sample, 64u);
  EXPECT_TRUE(t[2].last);
  TrsIter it(s);
  it.seek(10);
  EXPECT_EQ(it.next()->sample, 64u);
  TrsIter batch(s);
  uint64_t samples[4];
  bool levels[4];
  ASSERT_EQ(batch.read_edges(UINT64_MAX, samples, levels, 4), 2u);
  EXPECT_EQ(samples[0], 64u);
  EXPECT_EQ(samples[1], 65u);
  EXPECT_TRUE(levels[0]);
  EXPECT_FALSE(batch.next());
}

// Gaps that need one to four bytes per entry, mixed, so that every entry
// length meets chunk ends from both sides.
TEST(TrsIter, EveryEntryLengthForwardAndBack) {
  const uint64_t gaps[] = {1, 70, 5000, 300000, 3, 64, 4095, 4096, 262143, 262144};
  auto store = TrsStore::create();
  auto w = store->writer();
  std::vector<uint64_t> want{0};
  uint64_t t = 0;
  for (int i = 0; i < 3000; ++i) {
    t += gaps[(i * 7) % 10];
    w.push(t, i % 2 == 0);
    want.push_back(t);
  }
  w.publish();
  auto s = store->snapshot();
  ASSERT_GT(s.chunk_count(), 5u);
  TrsIter it(s);
  std::vector<uint64_t> fwd;
  std::optional<Transition> last;
  while (auto n = it.next()) {
    EXPECT_EQ(n->level, fwd.empty() ? false : fwd.size() % 2 == 1) << fwd.size();
    EXPECT_EQ(n->initial, fwd.empty());
    fwd.push_back(n->sample);
    last = n;
  }
  EXPECT_EQ(fwd, want);
  EXPECT_TRUE(last && last->last);
  std::vector<uint64_t> back;
  while (auto p = it.prev()) {
    EXPECT_EQ(p->initial, back.size() + 1 == want.size());
    back.push_back(p->sample);
  }
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, want);
  // Stepping to and fro in the middle returns each entry twice.
  it.seek(static_cast<int64_t>(want[1500]));
  auto a = it.next();
  auto b = it.prev();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->sample, want[1500]);
  EXPECT_EQ(b->sample, want[1500]);

  // The lean forward step reads the same entries, and a step back after it
  // lands on the entry it read.
  TrsIter lean(s);
  std::vector<uint64_t> adv;
  uint64_t sample = 0;
  bool level = false;
  while (lean.advance(sample, level)) {
    EXPECT_EQ(level, adv.empty() ? false : adv.size() % 2 == 1) << adv.size();
    adv.push_back(sample);
    if (adv.size() % 97 == 0) {
      auto p = lean.prev();
      ASSERT_TRUE(p);
      EXPECT_EQ(p->sample, sample);
      lean.next();
    }
  }
  EXPECT_EQ(adv, want);

  // The walk hands over the same entries and stops right after the one it
  // was told to stop at.
  TrsIter walker(s);
  std::vector<uint64_t> walked;
  for (;;) {
    size_t n = 0;
    const bool more = walker.walk([&](uint64_t smp, bool lv) {
      EXPECT_EQ(lv, walked.size() % 2 == 1) << walked.size();
      walked.push_back(smp);
      return ++n < 33;
    });
    if (!more) break;
    auto p = walker.prev();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sample, walked.back());
    walker.next();
  }
  EXPECT_EQ(walked, want);
}

// Batched reads equal stepping with next(): from any seek, in batches of any
// size, up to an end; the cursor then stands at the first entry not read.
TEST(TrsIter, ReadEdgesMatchesNext) {
  const uint64_t gaps[] = {1, 70, 5000, 300000, 3, 64, 4095, 4096, 262143, 262144, 0};
  auto store = TrsStore::create();
  auto w = store->writer();
  uint64_t t = 0;
  for (int i = 0; i < 3000; ++i) {
    t += gaps[(i * 7) % 11];
    w.push(t, i % 3 == 0);
  }
  w.publish();
  auto s = store->snapshot();
  ASSERT_GT(s.chunk_count(), 5u);
  struct Case { int64_t seek; uint64_t end; size_t batch; };
  const Case cases[] = {{0, UINT64_MAX, 1}, {0, UINT64_MAX, 1000}, {-3, 5000, 7}, {70, 4'000'000, 64},
                        {1'000'000, 60'000'000, 333}, {1'000'000, 1'000'001, 5}, {static_cast<int64_t>(t), UINT64_MAX, 4},
                        {static_cast<int64_t>(t) + 1, UINT64_MAX, 4}, {0, 0, 9}};
  for (const auto& c : cases) {
    TrsIter a(s), b(s);
    a.seek(c.seek);
    b.seek(c.seek);
    std::vector<std::pair<uint64_t, bool>> want, got;
    std::optional<uint64_t> stop;  // the first entry past the end
    while (auto n = a.next()) {
      if (n->initial) continue;
      if (n->sample >= c.end) {
        stop = n->sample;
        break;
      }
      want.emplace_back(n->sample, n->level);
    }
    std::vector<uint64_t> samples(c.batch);
    std::unique_ptr<bool[]> levels(new bool[c.batch]);
    for (;;) {
      const size_t n = b.read_edges(c.end, samples.data(), levels.get(), c.batch);
      for (size_t k = 0; k < n; ++k) got.emplace_back(samples[k], levels[k]);
      if (n < c.batch) break;
    }
    EXPECT_EQ(got, want) << c.seek << " " << c.end;
    auto after = b.next();
    EXPECT_EQ(after ? std::optional(after->sample) : std::nullopt, stop) << c.seek << " " << c.end;
  }
  TrsIter none(TrsStore::create()->snapshot());
  uint64_t one;
  bool lv;
  EXPECT_EQ(none.read_edges(UINT64_MAX, &one, &lv, 1), 0u);
}

TEST(TrsIter, NoChunks) {
  TrsIter it(TrsStore::create()->snapshot());
  EXPECT_FALSE(it.next());
  EXPECT_FALSE(it.prev());
  it.seek(100);
  EXPECT_FALSE(it.next());
}

}  // namespace
}  // namespace quarvel
