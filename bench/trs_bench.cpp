// Transitions store: push per transition (alone and with run summaries
// made meanwhile), publish at fixed store sizes,
// snapshot loads under a publishing writer, resident bytes per transition,
// and run summaries made on one thread (each set of fields, read four edges
// at a time and one at a time).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

#include "trs/run_summary.h"
#include "trs/trs_store.h"

namespace quarvel {
namespace {

// Entry bytes of a snapshot's chunks per stored transition.
double entry_bytes_per_transition(const TrsSnapshot& snap) {
  double b = 0;
  for (size_t i = 0; i < snap.chunk_count(); ++i) b += snap.chunk(i).size();
  return b / double(snap.transitions);
}

// What a capture's workspace does beside the writer: two threads make the
// summaries of the runs sealed since their last look (in pieces of 32 runs,
// every other piece each), looking every 5 ms, so that they work all
// through a push of 10^7 changes.
class Summariser {
 public:
  explicit Summariser(const TrsStoreRef& store) {
    for (size_t t = 0; t < 2; ++t)
      threads_.emplace_back([store, t](std::stop_token stop) {
        size_t next = 0;
        std::mutex m;
        std::condition_variable_any cv;
        while (!stop.stop_requested()) {
          const TrsSnapshot snap = store->snapshot();
          for (; next < snap.run_count() && !stop.stop_requested(); ++next)
            if ((next / 32) % 2 == t && !snap.made_run(next)) snap.run(next);
          std::unique_lock g(m);
          cv.wait_for(g, stop, std::chrono::milliseconds(5), [] { return false; });
        }
      });
  }

 private:
  std::vector<std::jthread> threads_;
};

// Pushes 10^7 level changes with the gaps `gap(i)` into a fresh store,
// sealing the open chunk after every `SealEvery` changes when that is not 0.
// `Publishing`: as a capture does, a publish every 65,536 changes; with
// `Summarised` the runs are summarised meanwhile as a capture's are.
template <uint64_t SealEvery = 0, bool Publishing = false, bool Summarised = false, class Gap>
void push_run(benchmark::State& state, Gap gap) {
  constexpr uint64_t kCount = 10'000'000;
  double entry_bytes = 0;
  std::chrono::nanoseconds pushing{0};
  for (auto _ : state) {
    state.PauseTiming();
    auto store = TrsStore::create();
    auto w = store->writer();
    std::optional<Summariser> summariser;
    if constexpr (Summarised) summariser.emplace(store);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    bool level = true;
    uint64_t s = 0;
    [[maybe_unused]] uint64_t until_seal = SealEvery;
    for (uint64_t i = 0; i < kCount; ++i) {
      s += gap(i);
      w.push(s, level);
      level = !level;
      if constexpr (SealEvery > 0) {
        if (--until_seal == 0) {
          w.seal_chunk();
          until_seal = SealEvery;
        }
      }
      if constexpr (Publishing) {
        if ((i & 0xFFFF) == 0xFFFF) w.publish();
      }
    }
    w.publish();
    benchmark::DoNotOptimize(store->snapshot().transitions);
    pushing += std::chrono::steady_clock::now() - t0;
    state.PauseTiming();
    summariser.reset();
    entry_bytes = entry_bytes_per_transition(store->snapshot());
    { auto drop = std::move(w); }
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.counters["ns_per_transition"] = double(pushing.count()) / double(state.iterations() * kCount);
  state.counters["entry_bytes_per_transition"] = entry_bytes;
}

// A level change at every sample: the densest real signal. Offsets count
// from the chunk base, so past the 64th entry of a chunk they take 2 bytes.
void BM_PushEverySampleMostly2ByteEntries(benchmark::State& state) {
  push_run(state, [](uint64_t) { return uint64_t{1}; });
}
BENCHMARK(BM_PushEverySampleMostly2ByteEntries)->Unit(benchmark::kMillisecond);

// A change at every sample with a chunk sealed every 60 changes, so every
// offset stays below 64: all entries are 1 byte (the seals are included).
void BM_PushEverySample1ByteEntries(benchmark::State& state) {
  push_run<60>(state, [](uint64_t) { return uint64_t{1}; });
}
BENCHMARK(BM_PushEverySample1ByteEntries)->Unit(benchmark::kMillisecond);

// Gaps of 1 to 100000 samples: mostly multi-byte entries.
void BM_PushSparse(benchmark::State& state) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> gaps(1 << 16);
  for (auto& g : gaps) g = 1 + rng() % 100000;
  push_run(state, [&](uint64_t i) { return gaps[i & 0xFFFF]; });
}
BENCHMARK(BM_PushSparse)->Unit(benchmark::kMillisecond);

// The two above with a capture's publishes, alone and with the run
// summaries made meanwhile on another thread: the writer must not notice.
void BM_PushEverySamplePublishing(benchmark::State& state) {
  push_run<0, true>(state, [](uint64_t) { return uint64_t{1}; });
}
BENCHMARK(BM_PushEverySamplePublishing)->Unit(benchmark::kMillisecond);
void BM_PushEverySamplePublishingSummarised(benchmark::State& state) {
  push_run<0, true, true>(state, [](uint64_t) { return uint64_t{1}; });
}
BENCHMARK(BM_PushEverySamplePublishingSummarised)->Unit(benchmark::kMillisecond);
void BM_PushSparsePublishing(benchmark::State& state) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> gaps(1 << 16);
  for (auto& g : gaps) g = 1 + rng() % 100000;
  push_run<0, true>(state, [&](uint64_t i) { return gaps[i & 0xFFFF]; });
}
BENCHMARK(BM_PushSparsePublishing)->Unit(benchmark::kMillisecond);
void BM_PushSparsePublishingSummarised(benchmark::State& state) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> gaps(1 << 16);
  for (auto& g : gaps) g = 1 + rng() % 100000;
  push_run<0, true, true>(state, [&](uint64_t i) { return gaps[i & 0xFFFF]; });
}
BENCHMARK(BM_PushSparsePublishingSummarised)->Unit(benchmark::kMillisecond);

// One push and a publish (which seals a chunk) on a store holding N chunks.
// At most N / 10 iterations per repetition keep the store near N.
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
BENCHMARK(BM_PublishAtChunks)
    ->Arg(1'000)
    ->Iterations(100)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublishAtChunks)
    ->Arg(100'000)
    ->Arg(10'000'000)
    ->Iterations(1000)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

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

// Resident bytes of this process (the Rss line of smaps_rollup, in kB).
double resident_bytes() {
  std::ifstream f("/proc/self/smaps_rollup");
  std::string key;
  double kb = 0;
  while (f >> key) {
    if (key == "Rss:") {
      f >> kb;
      return kb * 1024;
    }
    f.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

// Resident bytes gained per transition for 10^8 level changes at every
// sample, published every 4096 transitions as a capture does. Free heap is
// handed back first, so the store cannot hide in pages already resident.
void BM_ResidentBytesDense(benchmark::State& state) {
  for (auto _ : state) {
    malloc_trim(0);
    const double before = resident_bytes();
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
    const double after = resident_bytes();
    auto snap = store->snapshot();
    state.counters["bytes_per_transition"] = (after - before) / double(snap.transitions);
    state.counters["entry_bytes_per_transition"] = entry_bytes_per_transition(snap);
  }
}
BENCHMARK(BM_ResidentBytesDense)->Iterations(1)->Unit(benchmark::kMillisecond);

// Changes 1 to 16 samples apart, as a busy serial line.
const TrsSnapshot& busy_ten_million() {
  static const TrsSnapshot snap = [] {
    auto store = TrsStore::create();
    auto w = store->writer();
    w.hold_until(0, false);
    std::mt19937_64 rng(7);
    uint64_t at = 0;
    bool level = false;
    for (int i = 0; i < 10'000'000; ++i) w.push(at += 1 + (rng() & 15), level = !level);
    w.hold_until(at + 1, level);
    w.publish();
    return store->snapshot();
  }();
  return snap;
}

void BM_SummariseRuns(benchmark::State& state, RunFields fields, bool vector) {
  if (vector && !RunSummariser::vector_available()) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  const TrsSnapshot& snap = busy_ten_million();
  uint64_t edges = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < snap.run_count(); ++k) {
      RunSummariser sum(fields, vector);
      for (size_t c = k * kRunChunks; c < (k + 1) * kRunChunks; ++c) sum.add(snap.chunk(c), c == 0);
      edges += sum.summary().edges;
    }
  }
  state.counters["ns_per_transition"] =
      benchmark::Counter(static_cast<double>(edges), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_SummariseRuns, all_vector, RunFields::all, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SummariseRuns, all_plain, RunFields::all, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SummariseRuns, no_periods_vector, RunFields::no_periods, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SummariseRuns, no_periods_plain, RunFields::no_periods, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SummariseRuns, levels_vector, RunFields::levels, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SummariseRuns, levels_plain, RunFields::levels, false)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
