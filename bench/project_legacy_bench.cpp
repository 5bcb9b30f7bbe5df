// Importing a workspace file of the earlier major version: 10^8 transitions
// on 16 channels (a dense clock and a sparse bus), read from the file into
// one store per channel. Figures: transitions/s, the file's size, and the
// peak memory beyond the stores' own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "project/legacy/legacy_writer.h"
#include "project/legacy/workspace_reader.h"

namespace quarvel::legacy {
namespace {

constexpr uint64_t kTransitions = 100'000'000;
constexpr int kChannels = 16;
constexpr size_t kPerChunk = 250;

using bench::reset_peak;
using bench::status_kib;

// Writes the file piece by piece, so making it needs no copy of the capture.
std::filesystem::path make_file() {
  // main builds this same folder name again to delete it, so the two must change together.
  auto dir = std::filesystem::temp_directory_path() / ("quarvel-legacy-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "old.quarv";
  std::ofstream out(path, std::ios::binary);
  auto put = [&](const fixture::Bytes& b) { out.write(reinterpret_cast<const char*>(b.data().data()), b.size()); };
  fixture::Bytes head;
  fixture::header(head, 4, 8);
  head.utf8("1004210000001").u32(3).u64(0x44657601).u8(4).u16(360).sized(kChannels);
  head.u8(4).sized(kChannels);
  put(head);
  const uint64_t bus = kTransitions / 10;
  const uint64_t clock = kTransitions - bus;
  std::mt19937_64 rng(7);
  for (int ch = 0; ch < kChannels; ++ch) {
    const uint64_t count = ch == 0 ? clock : bus / (kChannels - 1);
    const uint64_t mean_gap = clock / count;
    std::vector<uint64_t> chunk_firsts;
    // Rounds up, with 1 added to count for the initial level. The clock has 90,000,001 entries and
    // so 360,001 chunks, the last holding a single entry. The number is written ahead of the
    // chunks, so the loop below must produce exactly that many.
    uint64_t chunks = (count + 1 + kPerChunk - 1) / kPerChunk;
    fixture::Bytes c;
    c.u8(2).sized(chunks);
    put(c);
    uint64_t s = 0;
    bool level = false;
    uint64_t written = 0;  // entries, the initial level among them
    // Runs on the entry count alone, with no stop at an end sample, which keeps the chunk number
    // announced above true.
    while (written < count + 1) {
      std::vector<uint8_t> entries;
      // Entries store their distance from the chunk's first sample. For the clock, the first chunk
      // holds the initial level and transitions 0 to 248, so the second starts at 249 with
      // distance 0.
      const uint64_t first = s;
      for (size_t k = 0; k < kPerChunk && written < count + 1; ++k, ++written) {
        if (written == 0) {
          fixture::entry(entries, 0, level);
          // The position does not advance here, so the first transition also falls on sample 0.
          // The loop header still counts this entry in both k and written.
          continue;
        }
        level = !level;
        fixture::entry(entries, s - first, level);
        s += ch == 0 ? 1 : 2 * (1 + rng() % mean_gap);
      }
      fixture::Bytes k;
      k.u8(1).u64(first).byte_string(entries);
      put(k);
    }
    fixture::Bytes end;
    // Each channel closes with its own end position, one step past its last transition: 90,000,000
    // for the clock, and a different value for each random bus line.
    end.u64(s);
    put(end);
  }
  fixture::Bytes rest;
  rest.f64(1e-8);
  fixture::trigger_settings(rest, {});
  fixture::trigger_settings(rest, {});
  fixture::annotations(rest, {}, {});
  fixture::scripts(rest, {}, {}, {});
  rest.u8(0);
  fixture::device_strings(rest, {});
  fixture::interface_state(rest, {}, false);
  put(rest);
  return path;
}

void BM_ImportLegacy(benchmark::State& state) {
  // The file is made once per process, before the timed loop, even if the benchmark function is
  // entered again.
  static const std::filesystem::path path = make_file();
  long extra_kib = 0;
  uint64_t transitions = 0;
  for (auto _ : state) {
    const long before = status_kib("VmRSS:");
    reset_peak();
    auto src = FileSource::open(path);
    if (!src) std::abort();
    LegacyReader reader(**src);
    auto w = read_workspace(reader, {.load_samples = true});
    if (!w) std::abort();
    // Reset in each iteration because the rate counter expects the amount of one iteration, not a
    // running sum.
    transitions = 0;
    uint64_t store_bytes = 0;
    for (const auto& store : w->stores) {
      const TrsSnapshot snap = store->snapshot();
      transitions += snap.transitions;
      for (size_t i = 0; i < snap.chunk_count(); ++i) store_bytes += snap.chunk(i).size();
    }
    // What the stores hold is theirs; the rest is the reader's.
    extra_kib = std::max(extra_kib, status_kib("VmHWM:") - before - long(store_bytes / 1024));
  }
  if (transitions < kTransitions) std::abort();
  state.counters["transitions/s"] = benchmark::Counter(double(transitions), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
  state.counters["extra_MiB"] = double(extra_kib) / 1024;
}
BENCHMARK(BM_ImportLegacy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quarvel::legacy

// Written out instead of using BENCHMARK_MAIN so that the input file can be deleted after all
// benchmarks have run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code, a folder that cannot be removed does not throw at exit; one that was never
  // made, as when a filter skips the benchmark, is no error.
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                  ("quarvel-legacy-bench-" + std::to_string(::getpid())),
                              ec);
}
