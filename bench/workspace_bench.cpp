// Workspace analyses: each measurement kind over 10^8 transitions between
// two markers (the goal is under 100 ms), on a row measured before (its run
// summaries made), on a row measured for the first time (a loaded file's,
// nothing summarised; its runs are made on every core) and right after a
// capture ended,
// and the overlay apply of 10^4 edits over a 10^7-transition row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/capture_session.h"
#include "device/demo_model.h"
#include "trs/trs_store.h"
#include "analysis/measures.h"
#include "analysis/overlay.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

// Level changes 1 to 16 samples apart (a busy serial line), from a fixed
// pseudo-random sequence so that runs compare; published every
// `publish_every` changes when that is not 0, as a capture publishes.
TrsStoreRef busy_row(uint64_t transitions, TrsStoreRef store = TrsStore::create(), uint64_t publish_every = 0) {
  auto w = store->writer();
  w.hold_until(0, false);
  uint64_t x = 0x9E3779B97F4A7C15ull, at = 0;
  bool level = false;
  for (uint64_t i = 0; i < transitions; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    at += 1 + (x & 15);
    w.push(at, level = !level);
    if (publish_every && i % publish_every == publish_every - 1) w.publish();
  }
  w.hold_until(at + 1, level);
  w.publish();
  return store;
}

const TrsSnapshot& hundred_million() {
  static const TrsSnapshot snap = busy_row(100'000'000)->snapshot();
  return snap;
}

// The same chunks in a store of their own, whose run summaries are not made yet.
TrsSnapshot fresh_copy(const TrsSnapshot& snap) {
  std::vector<TrsChunkRef> chunks;
  chunks.reserve(snap.chunk_count());
  for (size_t i = 0; i < snap.chunk_count(); ++i) chunks.push_back(snap.chunk_ref(i));
  return (*TrsStore::from_chunks(std::move(chunks), snap.end_sample, snap.level))->snapshot();
}

void BM_MeasureKind(benchmark::State& state, std::string kind, bool first) {
  const TrsSnapshot& row = hundred_million();
  const std::vector<std::string> kinds{kind};
  const measures::Needs needs = measures::needs_of(kinds);
  // Markers a little inside both ends, so both end chunks are cut.
  const int64_t a = 7, b = row.end_sample - 7;
  double v = 0;
  if (!first) measures::scan(row, a, b, 1e-8, {});  // makes the run summaries
  std::vector<TrsSnapshot> held;  // dropped after the timing
  for (auto _ : state) {
    state.PauseTiming();
    held.push_back(first ? fresh_copy(row) : row);
    state.ResumeTiming();
    auto s = measures::scan(held.back(), a, b, 1e-8, [] { return true; }, needs);
    v = measures::value(*s, kind);
    benchmark::DoNotOptimize(v);
  }
  state.counters["transitions"] = static_cast<double>(row.transitions);
  state.counters["ns_per_transition"] = benchmark::Counter(
      static_cast<double>(row.transitions), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The first measurement right after a capture of 10^8 changes ended: the
// workspace followed the capture, whose writer published every 65,536
// changes, and made its run summaries in the background meanwhile.
void BM_MeasureKindAfterCapture(benchmark::State& state, std::string kind) {
  const DemoModel& model = *DemoModel::from_id("egret");
  const std::vector<std::string> kinds{kind};
  const measures::Needs needs = measures::needs_of(kinds);
  double unsummarised = 0, v = 0;
  uint64_t transitions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ws = Workspace::create(nullptr, 1, DemoDevice{&model}, model.max_sample_rate, model.max_depth);
    auto store = TrsStore::create();
    auto status = std::make_shared<CaptureStatus>();
    status->set_state(CaptureState::sampling);
    ws->set_session(CaptureSession::create({store}, status, std::stop_source{}));
    busy_row(100'000'000, store, 65536);
    status->set_state(CaptureState::done);
    const TrsSnapshot row = store->snapshot();
    transitions = row.transitions;
    for (size_t k = 0; k < row.run_count(); ++k) unsummarised += row.made_run(k) ? 0 : 1;
    state.ResumeTiming();
    auto s = measures::scan(row, 7, row.end_sample - 7, 1e-8, [] { return true; }, needs);
    v = measures::value(*s, kind);
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    ws->close();
    ws->gate().close(std::chrono::seconds(60));
    state.ResumeTiming();
  }
  state.counters["transitions"] = static_cast<double>(transitions);
  state.counters["unsummarised_runs"] = benchmark::Counter(unsummarised, benchmark::Counter::kAvgIterations);
}

// The pushes of that capture, with the workspace following it (its run
// summaries made meanwhile) and without: the writer must not notice.
void BM_CapturePush(benchmark::State& state, bool followed) {
  const DemoModel& model = *DemoModel::from_id("egret");
  std::chrono::nanoseconds pushing{0};
  for (auto _ : state) {
    state.PauseTiming();
    auto ws = Workspace::create(nullptr, 1, DemoDevice{&model}, model.max_sample_rate, model.max_depth);
    auto store = TrsStore::create();
    auto status = std::make_shared<CaptureStatus>();
    status->set_state(CaptureState::sampling);
    if (followed) ws->set_session(CaptureSession::create({store}, status, std::stop_source{}));
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    busy_row(100'000'000, store, 65536);
    pushing += std::chrono::steady_clock::now() - t0;
    state.PauseTiming();
    status->set_state(CaptureState::done);
    ws->close();
    ws->gate().close(std::chrono::seconds(60));
    state.ResumeTiming();
  }
  state.counters["ns_per_transition"] = static_cast<double>(pushing.count()) / 1e8 / static_cast<double>(state.iterations());
}

void BM_OverlayApply(benchmark::State& state) {
  static const TrsSnapshot row = busy_row(10'000'000)->snapshot();
  // 10^4 edits: 5,000 forced stretches spread over the row.
  OverlayRow edits;
  const int64_t step = row.end_sample / 5000;
  for (int64_t i = 0; i < 5000; ++i) {
    edits.push_back({i * step + 10, i % 2 ? OverlayLevel::low : OverlayLevel::high});
    edits.push_back({i * step + 10 + step / 3, OverlayLevel::clear});
  }
  for (auto _ : state) {
    TrsStoreRef out = overlay::apply_edits(row, edits, row.end_sample);
    benchmark::DoNotOptimize(out);
  }
  state.counters["edits"] = static_cast<double>(edits.size());
}

void register_all() {
  for (bool first : {false, true})
    for (auto kind : measures::kind_names())
      benchmark::RegisterBenchmark(((first ? "BM_MeasureKindFirstTime/" : "BM_MeasureKind/") + std::string(kind)).c_str(),
                                   BM_MeasureKind, std::string(kind), first)
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()  // CPU: every thread's, the work the machine gave
          ->UseRealTime()            // run summaries are made on every core: the wait is what counts
          ->Iterations(5);
  for (auto kind : measures::kind_names())
    benchmark::RegisterBenchmark(("BM_MeasureKindAfterCapture/" + std::string(kind)).c_str(), BM_MeasureKindAfterCapture,
                                 std::string(kind))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  for (bool followed : {false, true})
    benchmark::RegisterBenchmark(followed ? "BM_CapturePush/followed" : "BM_CapturePush/alone", BM_CapturePush, followed)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  benchmark::RegisterBenchmark("BM_OverlayApply", BM_OverlayApply)->Unit(benchmark::kMillisecond)->Iterations(5);
}

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) {
  quarvel::register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
