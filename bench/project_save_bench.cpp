// Whole-workspace saves and loads (Workspace::save_to, Workspace::load_archive):
// a demo workspace holding a capture of 16 channels, a dense clock and a
// sparse bus, with markers and measures. Figures: transitions/s and the
// archive's size; the archive layer alone is measured by project_archive_bench.
// Signal builders: a builder run writing 10^7 transitions into a generator
// row (the script run, then the row's store), transitions/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "device/demo.h"
#include "script/builder/builder_engine.h"
#include "analysis/edge_store.h"
#include "project/file_open.h"
#include "workspace/workspace.h"
#include "project/project.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

// Builds a workspace that looks like one whose capture has finished: 16 generated stores in a
// session marked done, plus annotations. About nine tenths of the transitions are on channel 0.
WorkspaceRef captured(uint64_t transitions) {
  const DemoModel* m = DemoModel::from_id("ospreym");
  auto ws = Workspace::create(nullptr, 1, DemoDevice{m}, m->max_sample_rate, m->max_depth);
  // Channel 0 toggles on every sample, so its transition count is also the capture's length in
  // samples.
  const uint64_t bus = transitions / 10, clock = transitions - bus, end = clock;
  std::mt19937_64 rng(7);
  std::vector<TrsStoreRef> stores;
  for (int ch = 0; ch < 16; ++ch) {
    auto store = TrsStore::create();
    auto w = store->writer();
    const uint64_t count = ch == 0 ? clock : bus / 15;
    // With 10,000,000 transitions a bus line has a count of 66,666 and a gap of 9,000,000 / 66,666
    // = 135. Steps are even numbers from 2 to 270.
    const uint64_t gap = end / count;
    bool level = false;
    uint64_t s = 0;
    for (uint64_t i = 0; i < count && s < end; ++i) {
      level = !level;
      w.push(s, level);
      s += ch == 0 ? 1 : 2 * (1 + rng() % gap);
    }
    w.hold_until(end, level);
    w.publish();
    stores.push_back(store);
  }
  // State and last sample are set before the session is created, so the workspace receives it
  // already complete. The stop source is a fresh one because no capture is running.
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample = end;
  status->set_state(CaptureState::done);
  ws->set_session(CaptureSession::create(std::move(stores), status, std::stop_source{}));
  ws->annotations().update([](Annotations& a) {
    // Markers sit at samples 1,000 to 1,000,000, inside even the smaller capture of 9,000,000
    // samples. The measure below refers to markers by id, so ids 1 and 2 must exist.
    for (uint32_t i = 1; i <= 1000; ++i) a.markers.push_back({int64_t{i} * 1000, i});
    a.measures.push_back(Measure{.id = 1, .kind = "k", .marker_a = 1, .marker_b = 2, .kinds = {"edges"}, .results = {}});
  });
  return ws;
}

// The process id in the name keeps benchmark processes running at the same time from sharing a
// file.
fs::path bench_file(const char* name) { return fs::temp_directory_path() / fmt::format("quarvel-bench-{}-{}", getpid(), name); }

void BM_SaveWorkspace(benchmark::State& state) {
  const uint64_t transitions = static_cast<uint64_t>(state.range(0));
  // Generated before the loop, so only the saves are timed; each one writes to the same path.
  auto ws = captured(transitions);
  const fs::path path = bench_file("save.quarv");
  for (auto _ : state) {
    auto r = project::save_to(*ws, path, {});
    if (!r) state.SkipWithError(r.error().text.c_str());
  }
  state.counters["transitions/s"] =
      benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  fs::remove(path);
}

void BM_LoadWorkspace(benchmark::State& state) {
  const uint64_t transitions = static_cast<uint64_t>(state.range(0));
  const fs::path path = bench_file("load.quarv");
  {
    // The inner scope releases this workspace before loading starts, so the source capture does
    // not stay in memory beside the loaded one.
    auto ws = captured(transitions);
    if (!project::save_to(*ws, path, {})) state.SkipWithError("save failed");
  }
  // Opened once outside the timing; its summary supplies the origin, rate and sample count for
  // each new workspace. Creating and destroying that workspace is part of the timed body.
  auto summary = project::open_archive(path);
  for (auto _ : state) {
    auto ws = Workspace::create(nullptr, 2, summary->origin, summary->sample_rate, summary->requested_samples);
    auto r = project::load(*ws, path, fs::temp_directory_path(), true, {});
    if (!r) state.SkipWithError(r.error().text.c_str());
  }
  state.counters["transitions/s"] =
      benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsIterationInvariantRate);
  fs::remove(path);
}

// The argument is the number of transitions to generate, which the rate counters use as well.
BENCHMARK(BM_SaveWorkspace)->Arg(10'000'000)->Arg(100'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadWorkspace)->Arg(10'000'000)->Arg(100'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Arg 0: the script adds every run itself; arg 1: builder_add_cycles adds them.
void BM_BuilderIntoGeneratorRow(benchmark::State& state) {
  // Both scripts must fill exactly kSamples: 10,000,000 runs of 4 samples, or 5,000,000 cycles of
  // 8 samples with two transitions each, give 40,000,000. The script texts repeat these numbers as
  // literals, so a change here must be made there too.
  constexpr int64_t kTransitions = 10'000'000, kSamples = 4 * kTransitions;
  script::BuilderRun run;
  run.source = state.range(0) == 0
                   ? "function on_build_signals() { const add = Quarvel.builder_add_samples;"
                     " for (let i = 0; i < 10000000; i++) add(0, i & 1 ? 0 : 1, 4); }"
                   : "function on_build_signals() { Quarvel.builder_add_cycles(0, 0.5, 8, 5000000); }";
  run.context.channel_count = 16;
  run.context.sample_rate = 100'000'000;
  run.samples = kSamples;
  run.signal_builder = true;
  for (auto _ : state) {
    auto out = script::run_builder_script(run);
    if (!out) {
      state.SkipWithError(out.error().c_str());
      // Leaves the loop before the failed result is dereferenced below.
      break;
    }
    // Channel 0 is the one both scripts write. Its transitions can be moved out because the next
    // iteration runs the script again and gets a new result.
    auto store = store_from_transitions(std::move(*out->channels[0]), kSamples);
    benchmark::DoNotOptimize(store);
  }
  state.counters["transitions/s"] =
      benchmark::Counter(static_cast<double>(kTransitions), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuilderIntoGeneratorRow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
