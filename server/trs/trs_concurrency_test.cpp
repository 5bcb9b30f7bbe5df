#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "trs/trs_iter.h"
#include "trs/trs_store.h"

namespace quarvel {
namespace {

// Readers check every snapshot they see is whole: as many entries as it
// claims, in order, levels alternating, while the writer publishes and resets.
TEST(TrsConcurrency, ReadersSeeOnlyWholeSnapshots) {
  auto store = TrsStore::create();
  std::atomic<bool> done{false};
  std::atomic<uint64_t> checked{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        auto s = store->snapshot();
        TrsIter it(s);
        uint64_t n = 0, prev = 0;
        bool level = false;
        while (auto t = it.next()) {
          if (n > 0) {
            ASSERT_GE(t->sample, prev);
            ASSERT_NE(t->level, level);
          }
          level = t->level;
          prev = t->sample;
          ++n;
        }
        ASSERT_EQ(n, s.transitions);
        if (n) {
          ASSERT_EQ(level, s.level);
        }
        checked.fetch_add(1);
      }
    });
  }
  std::thread writer([&, w = store->writer()]() mutable {
    for (int round = 0; round < 4; ++round) {
      bool level = true;
      for (uint64_t i = 1; i <= 30000; ++i) {
        w.push(i * (round + 1), level);
        level = !level;
        if (i % 97 == 0) w.publish();
      }
      w.publish();
      // A loaded machine may not schedule the readers while the writer runs:
      // each round waits (boundedly) until they have looked at it.
      const uint64_t seen = checked.load();
      for (int i = 0; i < 10000 && checked.load() < seen + 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (round < 3) w.reset();
    }
    done.store(true);
  });
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_GT(checked.load(), 0u);
  EXPECT_EQ(store->snapshot().transitions, 30001u);
}

// Readers make run summaries while the writer appends further runs: each
// run gets one summary, the same for every reader, and none is lost.
TEST(TrsConcurrency, ReadersMakeEachRunSummaryOnce) {
  auto store = TrsStore::create();
  auto w = store->writer();
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::vector<std::vector<const RunSummary*>> seen(4);
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      while (!done.load()) {
        const auto s = store->snapshot();
        for (size_t k = seen[r].size(); k < s.run_count(); ++k) seen[r].push_back(&s.run(k));
      }
    });
  }
  uint64_t at = 0;
  for (int i = 0; i < 200000; ++i) {
    w.push(at += 1 + i % 5, i % 2);
    if (i % 1000 == 0) w.publish();
  }
  w.publish();
  done = true;
  for (auto& t : readers) t.join();
  const auto s = store->snapshot();
  for (const auto& v : seen)
    for (size_t k = 0; k < v.size(); ++k) EXPECT_EQ(v[k], &s.run(k));
  uint64_t entries = 0;
  for (size_t k = 0; k < s.run_count(); ++k) entries += s.run(k).entries;
  EXPECT_EQ(entries, s.transitions_before(s.run_count() * kRunChunks));
}

}  // namespace
}  // namespace quarvel
