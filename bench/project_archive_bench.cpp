// Workspace archives: saving and loading a capture of 10^8 transitions on
// 16 channels (a dense clock and a sparse bus) through the archive writer
// and reader. Figures: transitions/s, store MB/s, the archive's size and
// the peak memory beyond the store's own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "project/archive/archive_names.h"
#include "project/archive/archive_reader.h"
#include "project/archive/archive_writer.h"

namespace quarvel {
namespace {

constexpr uint64_t kTransitions = 100'000'000;
constexpr int kChannels = 16;

// The generated stores as snapshots, with the totals the rates are computed from: transitions as
// the snapshots count them, and the summed size of their chunks.
struct Capture {
  std::vector<TrsSnapshot> channels;
  uint64_t transitions = 0;
  uint64_t store_bytes = 0;
};

// Channel 0: a clock toggling every sample; channels 1-15: bus lines that
// change on a random subset of the clock's rising edges, 10^7 changes in all.
const Capture& capture() {
  // Built on the first call and then shared by both benchmarks, so the costly generation happens
  // once per process.
  static const Capture c = [] {
    Capture out;
    const uint64_t bus = kTransitions / 10;
    const uint64_t clock = kTransitions - bus;
    const uint64_t end = clock;
    std::mt19937_64 rng(7);
    for (int ch = 0; ch < kChannels; ++ch) {
      auto store = TrsStore::create();
      auto w = store->writer();
      uint64_t count = ch == 0 ? clock : bus / (kChannels - 1);
      bool level = false;
      uint64_t s = 0;
      // For a bus line this is 90,000,000 / 666,666 = 135. The steps below then average 136
      // samples, so a line can reach the end before its count is used up; the s < end test stops
      // it there. For the clock the value is 1 and goes unused.
      const uint64_t mean_gap = end / count;
      for (uint64_t i = 0; i < count && s < end; ++i) {
        // Flipping before the push makes the first transition, at sample 0, a rising one. The
        // clock is therefore high on even samples and low on odd ones.
        level = !level;
        w.push(s, level);
        // The factor 2 keeps bus changes on even samples, where the clock rises. The added 1 keeps
        // the step above zero, so positions strictly increase.
        s += ch == 0 ? 1 : 2 * (1 + rng() % mean_gap);
      }
      // Carries the last level on to the common end, since a bus line's last change usually lies
      // before it.
      w.hold_until(end, level);
      w.publish();
      out.channels.push_back(store->snapshot());
    }
    for (const auto& s : out.channels) {
      out.transitions += s.transitions;
      for (size_t i = 0; i < s.chunk_count(); ++i) out.store_bytes += s.chunk(i).size();
    }
    return out;
  }();
  return c;
}

using bench::reset_peak;
using bench::status_kib;

std::filesystem::path bench_folder() {
  auto p = std::filesystem::temp_directory_path() / ("quarvel-archive-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(p);
  return p;
}

// Writes one complete archive over the target: manifest, then the channel dumps, then the commit.
// Any failure aborts the process, so a partial save never yields a figure.
void save(const std::filesystem::path& target, int workers) {
  auto w = project::ArchiveWriter::replacing(target, {workers});
  if (!w) std::abort();
  if (!w->write_json_entry(project::kManifestEntry, R"({"format":"quarvel-workspace","format_version":1})"))
    std::abort();
  if (!w->write_dumps(capture().channels, {}, {})) std::abort();
  if (!w->commit()) std::abort();
}

void BM_SaveArchive(benchmark::State& state) {
  // Fetched before the loop, so generating the capture counts neither in the time nor in the
  // memory baseline.
  const auto& c = capture();
  const int workers = static_cast<int>(state.range(0));
  auto dir = bench_folder();
  long extra_kib = 0;
  for (auto _ : state) {
    // The resident size is read before the peak is reset, so the peak minus this value is what the
    // save added on top of the capture already in memory.
    const long before = status_kib("VmRSS:");
    reset_peak();
    save(dir / "bench.quarv", workers);
    extra_kib = std::max(extra_kib, status_kib("VmHWM:") - before);
  }
  state.counters["transitions/s"] = benchmark::Counter(double(c.transitions), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["store_MB/s"] = benchmark::Counter(double(c.store_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  // Read after the loop, so it is the size of the last save, and before the folder is removed.
  state.counters["archive_MB"] = double(std::filesystem::file_size(dir / "bench.quarv")) / 1e6;
  state.counters["store_MB"] = double(c.store_bytes) / 1e6;
  state.counters["extra_MiB"] = double(extra_kib) / 1024;
  std::filesystem::remove_all(dir);
}
// The argument is the worker count handed to the writer. Wall-clock time is used because CPU time
// of the main thread would leave out work done on other threads.
BENCHMARK(BM_SaveArchive)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LoadArchive(benchmark::State& state) {
  const auto& c = capture();
  auto dir = bench_folder();
  // Written once, outside the timed loop, so only opening and reading are measured.
  save(dir / "bench.quarv", 4);
  long extra_kib = 0;
  for (auto _ : state) {
    const long before = status_kib("VmRSS:");
    reset_peak();
    auto opened = project::open_workspace_file(dir / "bench.quarv");
    if (!opened) std::abort();
    uint64_t loaded = 0;
    uint64_t loaded_bytes = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
      auto store = opened->archive->read_dump_entry(project::capture_dump_name(ch));
      // Two separate failures: the read itself went wrong, or it succeeded but gave no store for
      // this channel.
      if (!store || !*store) std::abort();
      auto snap = (**store)->snapshot();
      loaded += snap.transitions;
      for (size_t i = 0; i < snap.chunk_count(); ++i) loaded_bytes += snap.chunk(i).size();
    }
    // Checks the round trip: the total over all channels must equal that of the saved capture.
    if (loaded != c.transitions) std::abort();
    // What the loaded stores hold is theirs; the rest is the reader's.
    extra_kib = std::max(extra_kib, status_kib("VmHWM:") - before - long(loaded_bytes / 1024));
  }
  state.counters["transitions/s"] = benchmark::Counter(double(c.transitions), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["store_MB/s"] = benchmark::Counter(double(c.store_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["extra_MiB"] = double(extra_kib) / 1024;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
