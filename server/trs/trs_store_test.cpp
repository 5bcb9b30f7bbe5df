/*
 * Tests the path of level changes from a writer through chunk encoding and publication to
 * snapshots, and the list functions over several stores. A test pushes changes, publishes, and
 * only then takes a snapshot to check, because readers see nothing the writer has not published.
 * Expected transition counts include the entry for the initial level, so one pushed change on a
 * fresh store gives two. The run tests feed the same changes to two stores, one by push_run and
 * one by push, and require identical chunks. The rest cover reset, the single-writer rule, byte
 * validation and duplication.
 */
#include "trs/trs_store.h"

#include <gtest/gtest.h>

#include "core/panic.h"
#include "trs/trs_test_util.h"

namespace quarvel {
namespace {
using testing_util::all_transitions;

// Returns an owning copy, so the result stays usable after the snapshot is gone and gtest can
// print both sides when a comparison fails.
std::vector<uint8_t> bytes_of(const TrsSnapshot& s, size_t chunk) {
  auto b = s.chunk(chunk).bytes();
  return {b.begin(), b.end()};
}

TEST(TrsStore, NewStoreIsEmpty) {
  auto store = TrsStore::create();
  auto s = store->snapshot();
  EXPECT_EQ(s.chunk_count(), 0u);
  EXPECT_EQ(s.end_sample, 0);
  EXPECT_EQ(s.transitions, 0u);
  EXPECT_FALSE(s.level);
  // Creating a store does not count as a publication: the version starts at 0 and the first
  // publish makes it 1.
  EXPECT_EQ(store->version(), 0u);
}

TEST(TrsStore, FirstPushStoresOppositeInitialLevelInChunkAtZero) {
  auto store = TrsStore::create();
  auto w = store->writer();
  w.push(1000, true);
  w.publish();
  auto s = store->snapshot();
  ASSERT_EQ(s.chunk_count(), 1u);
  // An entry byte holds six offset bits above a level bit (2) and a bit saying that more bytes
  // follow (1). 1000 is 15 * 64 + 40, so the low group gives 40 << 2 | 2 | 1 = 0xA3 and the high
  // group 15 << 2 | 2 = 0x3E.
  EXPECT_EQ(bytes_of(s, 0), (std::vector<uint8_t>{0x00, 0xA3, 0x3E}));  // initial low, then 1000 high
  EXPECT_EQ(s.index(0).first_sample, 0u);
  EXPECT_EQ(s.index(0).last_sample, 1000u);
  EXPECT_EQ(s.transitions, 2u);
  EXPECT_EQ(s.end_sample, 1000);
  EXPECT_TRUE(s.level);
  EXPECT_EQ(store->version(), 1u);
}

// The initial-level entry and the first change may share sample 0. Neither may be dropped or
// merged, or the initial level would be lost.
TEST(TrsStore, PushAtSampleZeroKeepsBothEntries) {
  auto store = TrsStore::create();
  auto w = store->writer();
  w.push(0, true);
  w.publish();
  auto t = all_transitions(store->snapshot());
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], (Transition{0, false, true, false}));
  EXPECT_EQ(t[1], (Transition{0, true, false, true}));
}

// Unlike push, which starts an empty writer at the opposite level, a hold starts it at the given
// level. The one transition counted is that initial entry; the end moves to 500 without another.
TEST(TrsStore, HoldUntilOnEmptyWriterRecordsTheGivenLevel) {
  auto store = TrsStore::create();
  auto w = store->writer();
  w.hold_until(500, true);
  w.publish();
  auto s = store->snapshot();
  EXPECT_EQ(s.end_sample, 500);
  EXPECT_EQ(s.transitions, 1u);
  EXPECT_TRUE(s.initial_level());
  EXPECT_TRUE(s.level);
}

TEST(TrsStore, ChunksSealAtFiveHundredBytesAndRebase) {
  auto store = TrsStore::create();
  auto w = store->writer();
  bool level = true;
  uint64_t sample = 0;
  // Two-byte entries: offsets grow by 64 from the chunk base.
  for (int i = 0; i < 400; ++i) {
    // Offsets 64 to 4032 give 63 two-byte entries; from 4096 on each takes three. With the
    // one-byte initial entry the first chunk reaches 1 + 126 + 125 * 3 = 502 bytes and seals after
    // 189 entries.
    sample += 64;
    w.push(sample, level);
    level = !level;
  }
  w.publish();
  auto s = store->snapshot();
  ASSERT_GE(s.chunk_count(), 2u);
  for (size_t c = 0; c + 1 < s.chunk_count(); ++c) {
    // The seal is checked after an entry is written, so a sealed chunk holds at least kSealBytes
    // and exceeds it by less than one entry.
    EXPECT_GE(s.chunk(c).size(), TrsWriter::kSealBytes);
    EXPECT_LE(s.chunk(c).size(), 510u);
    EXPECT_EQ(s.index(c + 1).first_transition, s.index(c).first_transition + s.chunk(c).count);
  }
  // The second chunk's first entry has offset 0 from its own base.
  EXPECT_EQ(s.chunk(1).bytes()[0] >> 2, 0);
  // A chunk opens at the next change rather than where the last one ended, so the gap of 64 shows
  // up between the two index entries.
  EXPECT_EQ(s.index(1).first_sample, s.index(0).last_sample + 64);
  auto t = all_transitions(s);
  ASSERT_EQ(t.size(), 401u);
  // t[0] is the initial level at sample 0, which is why change i, counted from 1, sits at index i.
  for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i].sample, 64 * i);
}

// A run of changes is stored exactly as the same changes pushed one by one:
// random runs at gaps that cross the one-, two- and three-byte entries, the
// first samples of a chunk, seals, holds and publishes between runs.
TEST(TrsStore, RunsStoreWhatSinglePushesStore) {
  // The fixed seed makes a failing round repeatable. The generator relies on unsigned wraparound,
  // and the shift keeps the upper 31 bits, as the low bits of such a generator repeat quickly.
  uint64_t seed = 7;
  const auto next = [&] { return (seed = seed * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
  for (int round = 0; round < 40; ++round) {
    auto run_store = TrsStore::create(), one_store = TrsStore::create();
    auto runs = run_store->writer(), ones = one_store->writer();
    uint64_t at = next() % 3;  // runs may begin at sample 0
    bool level = next() & 1;
    for (int i = 0; i < 3000; ++i) {
      // Two draws fill the word, then a random shift thins it out, down to no changes at all. The
      // shift is split in two because a single shift by 64 would be undefined.
      const auto random_mask = [&] { return (next() << 33 ^ next()) >> (next() % 64) >> (next() % 2); };
      TrsWriter::RunMask mask{random_mask()};
      for (size_t w = 1; w < mask.size(); ++w) mask[w] = next() % 3 ? random_mask() : 0;
      // `level` is the level before the run, so the first change goes to its opposite. The loop
      // below flips it once per change and leaves it right for the next run.
      runs.push_run(at, mask, !level);
      // The next run begins past this one's last change.
      uint64_t past = at;
      for (size_t w = 0; w < mask.size(); ++w)
        for (uint64_t m = mask[w]; m; m &= m - 1, level = !level) {
          const uint64_t sample = at + 64 * w + static_cast<uint32_t>(__builtin_ctzll(m));
          ones.push(sample, !level);
          past = sample + 1;
        }
      const uint64_t kind = next() % 32;
      // Gaps of 0 to 7 keep most runs dense, 40 to 99 step over the one-byte limit of 64, 3000 to
      // 5999 over the two-byte limit of 4096, and the last kind can pass 2^18, where three bytes
      // no longer suffice.
      at = past + (kind < 26    ? next() % 8
                   : kind < 29  ? 40 + next() % 60
                   : kind < 31  ? 3000 + next() % 3000
                                : next() % (uint64_t{1} << 24));
      // `at` lies past the last change, so the hold never moves the end backwards. Publishing here
      // also checks that a run can continue a chunk that was already published while open.
      if (next() % 50 == 0) {
        runs.hold_until(at, level);
        ones.hold_until(at, level);
        runs.publish();
        ones.publish();
      }
    }
    runs.publish();
    ones.publish();
    const auto a = run_store->snapshot(), b = one_store->snapshot();
    ASSERT_EQ(a.chunk_count(), b.chunk_count());
    EXPECT_EQ(a.end_sample, b.end_sample);
    EXPECT_EQ(a.transitions, b.transitions);
    EXPECT_EQ(a.level, b.level);
    for (size_t c = 0; c < a.chunk_count(); ++c) {
      // Equal bytes also prove equal seal points, since a chunk closes on its encoded length.
      ASSERT_EQ(bytes_of(a, c), bytes_of(b, c)) << "round " << round << " chunk " << c;
      EXPECT_EQ(a.chunk(c).count, b.chunk(c).count);
      EXPECT_EQ(a.index(c).first_sample, b.index(c).first_sample);
      EXPECT_EQ(a.index(c).last_sample, b.index(c).last_sample);
      EXPECT_EQ(a.index(c).first_transition, b.index(c).first_transition);
    }
    EXPECT_EQ(all_transitions(a), all_transitions(b));
  }
}

// The paths of a run, each against the same changes pushed one by one: the
// chunk's state before it (changes at `before`, each run of them at the
// gap `step` from the last), then the run at `at`.
TEST(TrsStore, RunsStoreWhatSinglePushesStoreAtEachPath) {
  struct Case {
    const char* name;
    uint64_t before, step;    // changes pushed first, that far apart
    uint64_t at;              // the run: `at` past the last change pushed,
    TrsWriter::RunMask mask;  // and its changes
  };
  constexpr uint64_t kEvery3 = 0x9249249249249249;  // every third sample
  constexpr uint64_t kEvery6 = 0x1041041041041041;
  constexpr uint64_t kAll = ~uint64_t{0}, kLast = uint64_t{1} << 63;
  // The numbers place each run on one path. For the first seal case, 245 changes 3 apart fill 1 +
  // 22 + 223 * 2 = 469 bytes. The run has 22 changes of two bytes: 15 fit up to 499, the 16th
  // seals the chunk at 501, the 17th opens the next, and the last 5 follow as a shorter run.
  const Case cases[] = {
      {"first run of a writer", 0, 0, 5, {0b1011, kEvery3}},
      {"chunk's first 64 samples, one and two bytes", 1, 1, 3, {kEvery3, 0}},
      {"chunk's first 64 samples, one byte to two in the second word", 1, 1, 3, {kEvery3, kEvery3}},
      {"chunk's first 64 samples, second word only", 1, 1, 3, {0, 0b101}},
      {"two bytes, change at the run's first and last sample", 3, 70, 100, {1, kLast}},
      {"two bytes, run begins at a multiple of 64", 3, 70, 244, {kEvery3, kEvery3}},
      {"two bytes, run crosses two multiples of 64", 3, 70, 124, {kEvery3, kEvery3}},
      {"two bytes, every sample of the run", 3, 70, 130, {kAll, kAll}},
      {"two bytes, every third sample of four words", 3, 70, 124, {kEvery3, kEvery3, kEvery3, kEvery3}},
      {"two bytes up to the chunk's sample 4095", 3, 70, 4096 - 256 - 140, {kEvery3, 0, kEvery3, kAll}},
      {"two bytes, then two to three in the second pair of words", 3, 1000, 1896, {1, 0, kEvery3, kEvery3}},
      {"two to three bytes within the run", 3, 1000, 2090, {0b1100001, 0}},
      {"two to three bytes within the second word", 3, 1000, 2000, {1, 1 | uint64_t{3} << 31}},
      {"three bytes", 3, 1500, 2000, {kEvery3, kEvery3}},
      {"three bytes, four words", 3, 1500, 2000, {kEvery3, kEvery3, kEvery3, kEvery3}},
      {"three bytes, run crosses a group of 4096", 3, 1500, 8192 - 10 - 3000, {kEvery3, kEvery3}},
      {"three bytes, second word crosses a group of 4096", 3, 1500, 8192 - 70 - 3000, {kEvery3, kEvery3}},
      {"four bytes, wider than the fast paths", 1, 0, 300000, {0b1010, 0b11}},
      {"three to four bytes in the second word", 1, 0, (uint64_t{1} << 18) - 100, {1, 1 | uint64_t{1} << 40}},
      {"run reaches the seal on two-byte entries", 245, 3, 100, {kEvery3, 0}},
      {"run reaches the seal in the second word", 240, 3, 100, {kEvery6, kEvery3}},
      {"run reaches the seal in the last word", 240, 3, 100, {kEvery6, 0, 0, kEvery3}},
      {"run reaches the seal on three-byte entries", 164, 100, 100, {kEvery3, kEvery3}},
      {"run reaches the seal on every sample, the next chunk within it", 200, 1, 1, {kAll, kAll}},
      {"a channel that never changes", 3, 70, 100, {0, 0}},
  };
  for (const auto& c : cases) {
    auto run_store = TrsStore::create(), one_store = TrsStore::create();
    auto runs = run_store->writer(), ones = one_store->writer();
    uint64_t at = 0;
    bool level = false;
    // The first change falls on sample 0, so the chunk starts there and a change's sample is also
    // its offset until the first seal.
    for (uint64_t i = 0; i < c.before; ++i, at += c.step, level = !level) {
      runs.push(at, !level);
      ones.push(at, !level);
    }
    // The loop leaves `at` one step past the last change, so the step is taken off again. With
    // three changes 1000 apart and `at` 2090, the base is 2000 + 2090 = 4090, and bits 5 and 6
    // fall on 4095 and 4096, either side of the two-byte limit.
    const uint64_t base = (c.before ? at - c.step : 0) + c.at;
    runs.push_run(base, c.mask, !level);
    for (size_t w = 0; w < c.mask.size(); ++w)
      for (uint64_t m = c.mask[w]; m; m &= m - 1, level = !level)
        ones.push(base + 64 * w + static_cast<uint32_t>(__builtin_ctzll(m)), !level);
    // The writer's own state is compared before publishing, since the next push or run would build
    // on it.
    EXPECT_EQ(runs.transitions(), ones.transitions()) << c.name;
    EXPECT_EQ(runs.end_sample(), ones.end_sample()) << c.name;
    EXPECT_EQ(runs.level(), ones.level()) << c.name;
    runs.publish();
    ones.publish();
    const auto a = run_store->snapshot(), b = one_store->snapshot();
    ASSERT_EQ(a.chunk_count(), b.chunk_count()) << c.name;
    for (size_t k = 0; k < a.chunk_count(); ++k) {
      EXPECT_EQ(bytes_of(a, k), bytes_of(b, k)) << c.name << ", chunk " << k;
      EXPECT_EQ(a.chunk(k).count, b.chunk(k).count) << c.name;
      EXPECT_EQ(a.index(k).first_sample, b.index(k).first_sample) << c.name;
      EXPECT_EQ(a.index(k).last_sample, b.index(k).last_sample) << c.name;
      EXPECT_EQ(a.index(k).first_transition, b.index(k).first_transition) << c.name;
    }
  }
}

TEST(TrsStore, PublishTwiceWithoutPushIsEqualAndDropKeepsLastPublish) {
  auto store = TrsStore::create();
  {
    auto w = store->writer();
    w.push(10, true);
    w.publish();
    w.publish();
    auto s = store->snapshot();
    EXPECT_EQ(s.chunk_count(), 1u);
    EXPECT_EQ(s.transitions, 2u);
    // Destroying the writer publishes nothing, so this change is lost and the store still ends at
    // 10.
    w.push(20, false);  // never published
  }
  auto s = store->snapshot();
  EXPECT_EQ(s.transitions, 2u);
  EXPECT_EQ(s.end_sample, 10);
}

TEST(TrsStore, ResetPublishesEmptyAndOldSnapshotsStayValid) {
  auto store = TrsStore::create();
  auto w = store->writer();
  for (uint64_t i = 1; i <= 1000; ++i) w.push(i * 3, i % 2);
  w.publish();
  // This snapshot holds its own reference to the old chunks, so it must still read all 1001
  // entries after the reset replaces them.
  auto before = store->snapshot();
  w.reset();
  auto after = store->snapshot();
  EXPECT_EQ(after.chunk_count(), 0u);
  EXPECT_EQ(after.end_sample, 0);
  EXPECT_EQ(all_transitions(before).size(), 1001u);
  w.push(5, true);
  w.publish();
  EXPECT_EQ(all_transitions(store->snapshot()).size(), 2u);
  // The reset is itself a publication: first publish, reset and second publish make three.
  EXPECT_EQ(store->version(), 3u);
}

TEST(TrsStore, SecondWriterIsAContractViolation) {
  auto store = TrsStore::create();
  auto w = store->writer();
  try {
    (void)store->writer();
    FAIL();
  } catch (const ContractViolation& e) {
    EXPECT_STREQ(e.what(), "TrsStore::writer() called twice — single-writer contract");
  }
}

TEST(TrsChunk, FromBytesChecksEntries) {
  // The low bit of 0x01 announces a further byte that never comes.
  EXPECT_FALSE(TrsChunk::from_bytes(std::vector<uint8_t>{0x00, 0x01}, 0, 0));  // cut off
  EXPECT_FALSE(TrsChunk::from_bytes(std::vector<uint8_t>(12, 0x01), 0, 0));    // too long
  EXPECT_FALSE(TrsChunk::from_bytes(std::vector<uint8_t>{0x10, 0x04}, 0,
                                    0));  // offsets go back
  auto empty = TrsChunk::from_bytes({}, 70, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)->count, 0u);
  EXPECT_EQ((*empty)->last_sample, 70u);
  // 0x93 carries the low group 36 and 0x06 the high group 1, so the offset is 36 + 64 = 100 and
  // the last sample 1000 + 100.
  auto ok = TrsChunk::from_bytes(std::vector<uint8_t>{0x00, 0x93, 0x06}, 1000, 5);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)->count, 2u);
  EXPECT_EQ((*ok)->last_sample, 1100u);
}

// `b` must hold valid entries, because the result is dereferenced without a check.
TrsChunkRef chunk(std::vector<uint8_t> b, uint64_t first) { return *TrsChunk::from_bytes(b, first, 0); }

TEST(TrsStore, FromChunksBuildsIndexAndRefusesBadLists) {
  auto made = TrsStore::from_chunks({chunk({0x00, 0x06}, 0), chunk({0x00, 0x06}, 10)}, 12, true);
  ASSERT_TRUE(made);
  auto s = (*made)->snapshot();
  EXPECT_EQ(s.transitions, 4u);
  // Both chunks were made with 0 as their last argument, so the 2 comes from from_chunks counting
  // the entries before the second chunk.
  EXPECT_EQ(s.index(1).first_transition, 2u);
  EXPECT_EQ(s.index(1).last_sample, 11u);
  EXPECT_EQ((*made)->version(), 1u);
  EXPECT_THROW((void)(*made)->writer(), ContractViolation);

  struct Case { std::vector<TrsChunkRef> chunks; int64_t end; TrsChunksError e; };
  // In the overlap case the starts are in order, 0 then 3, but 0x16 encodes offset 5, so the first
  // chunk ends past the second one's start.
  const Case bad[] = {
      {{chunk({}, 0)}, 0, TrsChunksError::empty_chunk},
      {{chunk({0x00, 0x06}, 10), chunk({0x00}, 5)}, 20, TrsChunksError::unsorted_chunks},
      {{chunk({0x00, 0x16}, 0), chunk({0x00}, 3)}, 20, TrsChunksError::unsorted_chunks},  // overlap
      {{chunk({0x00}, 0)}, -1, TrsChunksError::negative_end},
  };
  for (const auto& c : bad) {
    auto r = TrsStore::from_chunks(c.chunks, c.end, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.e);
  }
}

TEST(TrsStore, DuplicatesShareChunksAndOutliveTheSource) {
  auto store = TrsStore::create();
  {
    auto w = store->writer();
    for (uint64_t i = 1; i <= 2000; ++i) w.push(i, i % 2);
    w.publish();
  }
  std::vector<TrsStoreRef> src{store};
  auto dup = duplicate_stores(src);
  // The address is only compared, never read through; equal addresses show that the chunk is
  // shared and not copied.
  const TrsChunk* shared = &store->snapshot().chunk(0);
  EXPECT_EQ(&dup[0]->snapshot().chunk(0), shared);
  // The list holds a reference too, so both must go before the duplicate is the one keeping the
  // chunks alive.
  store.reset();
  src.clear();
  auto t = testing_util::all_transitions(dup[0]->snapshot());
  EXPECT_EQ(t.size(), 2001u);
  EXPECT_EQ(t.back().sample, 2000u);
}

TEST(TrsStore, ListOperations) {
  std::vector<TrsStoreRef> stores{TrsStore::create(), TrsStore::create(), TrsStore::create()};
  auto w = stores[1]->writer();
  w.push(7, true);
  w.publish();
  auto with = channels_with_data(stores);
  // Stores without data are left out here, while store_ends below lists them as well.
  ASSERT_EQ(with.size(), 1u);
  EXPECT_EQ(with[0].channel, 1u);
  auto ends = store_ends(stores, 4);
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(ends[1].end_sample, 7);
  // Channel numbers count on from the given first channel: 4 + 2 = 6.
  EXPECT_EQ(ends[2].channel, 6u);
  EXPECT_EQ(snapshot_all(stores)[1].transitions, 2u);
}

}  // namespace
}  // namespace quarvel
