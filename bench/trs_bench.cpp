// Transitions store: push, publish at growing sizes, snapshot loads under a
// publishing writer, and resident bytes per transition.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "trs/trs_store.h"

namespace quarvel {
namespace {

// Pushes 10^7 level changes with the gaps `gap(i)` into a fresh store.
template <class Gap>
void push_run(benchmark::State& state, Gap gap) {
  constexpr uint64_t kCount = 10'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = TrsStore::create();
    auto w = store->writer();
    state.ResumeTiming();
    bool level = true;
    uint64_t s = 0;
    for (uint64_t i = 0; i < kCount; ++i) {
      s += gap(i);
      w.push(s, level);
      level = !level;
    }
    w.publish();
    benchmark::DoNotOptimize(store->snapshot().transitions);
    state.PauseTiming();
    { auto drop = std::move(w); }
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// A level change at every sample: the densest real signal.
void BM_PushDense(benchmark::State& state) {
  push_run(state, [](uint64_t) { return uint64_t{1}; });
}
BENCHMARK(BM_PushDense)->Unit(benchmark::kMillisecond);

// Gaps of 1 to 100000 samples: mostly multi-byte entries.
void BM_PushSparse(benchmark::State& state) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> gaps(1 << 16);
  for (auto& g : gaps) g = 1 + rng() % 100000;
  push_run(state, [&](uint64_t i) { return gaps[i & 0xFFFF]; });
}
BENCHMARK(BM_PushSparse)->Unit(benchmark::kMillisecond);

// One push and a publish (which seals a chunk) on a store already holding N chunks.
void BM_PublishAtChunks(benchmark::State& state) {
  const auto chunks = static_cast<uint64_t>(state.range(0));
  auto store = TrsStore::create();
  auto w = store->writer();
  uint64_t s = 0;
  for (uint64_t i = 0; i < chunks; ++i) {
    w.push(++s, i & 1);
    w.publish();
  }
  for (auto _ : state) {
    ++s;
    w.push(s, s & 1);
    w.publish();
  }
  state.counters["chunks"] = static_cast<double>(store->snapshot().chunk_count());
}
BENCHMARK(BM_PublishAtChunks)->Arg(1'000)->Arg(100'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

struct Published {
  std::shared_ptr<TrsStore> store = TrsStore::create();
  std::atomic<bool> stop{false};
  std::thread writer;
  std::atomic<uint64_t> publishes{0};
  void start() {
    stop = false;
    writer = std::thread([this, w = store->writer()]() mutable {
      uint64_t s = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        ++s;
    w.push(s, s & 1);
        w.publish();
        publishes.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
};

// Snapshot loads by 1, 4 and 8 readers while a writer publishes without pause.
void BM_SnapshotLoad(benchmark::State& state) {
  static Published* shared = nullptr;
  if (state.thread_index() == 0) {
    shared = new Published;
    shared->start();
  }
  for (auto _ : state) {
    auto snap = shared->store->snapshot();
    benchmark::DoNotOptimize(snap.transitions);
  }
  if (state.thread_index() == 0) {
    shared->stop = true;
    shared->writer.join();
    state.counters["writer_publishes"] = static_cast<double>(shared->publishes.load());
    delete shared;
  }
}
BENCHMARK(BM_SnapshotLoad)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// The same load through std::atomic<std::shared_ptr>, for comparison.
void BM_AtomicSharedPtrLoad(benchmark::State& state) {
  struct Snap { uint64_t n; };
  static std::atomic<std::shared_ptr<const Snap>>* cell = nullptr;
  static std::atomic<bool> stop{false};
  static std::thread* writer = nullptr;
  if (state.thread_index() == 0) {
    cell = new std::atomic<std::shared_ptr<const Snap>>(std::make_shared<const Snap>(Snap{0}));
    stop = false;
    writer = new std::thread([] {
      uint64_t n = 0;
      while (!stop.load(std::memory_order_relaxed)) cell->store(std::make_shared<const Snap>(Snap{++n}));
    });
  }
  for (auto _ : state) {
    auto s = cell->load();
    benchmark::DoNotOptimize(s->n);
  }
  if (state.thread_index() == 0) {
    stop = true;
    writer->join();
    delete writer;
    delete cell;
  }
}
BENCHMARK(BM_AtomicSharedPtrLoad)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// Heap bytes held per transition for 10^8 level changes at every sample,
// published every 4096 transitions as a capture does.
void BM_ResidentBytesDense(benchmark::State& state) {
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    auto store = TrsStore::create();
    {
      auto w = store->writer();
      bool level = true;
      for (uint64_t s = 1; s <= 100'000'000; ++s) {
        w.push(s, level);
        level = !level;
        if ((s & 4095) == 0) w.publish();
      }
      w.publish();
    }
    size_t after = mallinfo2().uordblks;
    auto snap = store->snapshot();
    state.counters["bytes_per_transition"] = double(after - before) / double(snap.transitions);
    state.counters["entry_bytes_per_transition"] = [&] {
      double b = 0;
      for (size_t i = 0; i < snap.chunk_count(); ++i) b += snap.chunk(i).size();
      return b / double(snap.transitions);
    }();
  }
}
BENCHMARK(BM_ResidentBytesDense)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
