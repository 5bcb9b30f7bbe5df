// The Osprey lane's parser on one core from memory: staging in 2,048-byte
// chunks, the grid check and the word decoder, on the simulated cores' words
// of the test waveform (dense: every bank toggling; sparse: a few slow
// channels, long idle runs) and on random words (every sample changes), with
// the GB/s of core words and the transitions per second; the same into real
// transition stores; the bytes a stream that starts off the grid takes to be
// aligned; three lanes on three threads at once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <thread>

#include "hw/osprey/stream_parser.h"
#include "sim/waveform/osprey_stream.h"
#include "trs/trs_store.h"

namespace {

using namespace quarvel::hw::osprey;
constexpr size_t kStream = size_t{64} << 20;
constexpr size_t kBlock = size_t{4} << 20;

struct CountingWriter {
  uint64_t pushes = 0;
  void push(uint64_t, bool) { ++pushes; }
  void hold_until(uint64_t, bool) {}
  void publish() {}
};

enum class Kind { dense, sparse, random };

// A trigger word first: the whole stream is window.
std::vector<uint8_t> stream(Kind kind, uint32_t core = 0, size_t garbage = 0) {
  std::vector<uint8_t> out(garbage, 0x3C);
  out.reserve(kStream + 64);
  if (kind != Kind::random) {
    quarvel::sim::OspreyWordSource source(core, 1000, 1000, kind == Kind::sparse);
    source.append(out, kStream);
    return out;
  }
  uint8_t w[16];
  quarvel::sim::encode_control_word(2, 1, w);
  out.insert(out.end(), w, w + 16);
  std::mt19937_64 rng(7);
  uint32_t samples[7];
  while (out.size() < kStream) {
    for (uint32_t& s : samples) s = static_cast<uint32_t>(rng()) & 0x3FFFF;
    quarvel::sim::encode_data_word(samples, w);
    out.insert(out.end(), w, w + 16);
  }
  return out;
}

template <class Writer>
uint64_t parse(const std::vector<uint8_t>& bytes, std::vector<Writer>& writers) {
  std::atomic<int64_t> shared{-1};
  OspreyStreamParser<Writer> p(0, {0, INT64_MAX / 4, &shared, {}}, writers);
  for (size_t at = 0; at < bytes.size(); at += kBlock)
    p.push_bytes({bytes.data() + at, std::min(kBlock, bytes.size() - at)});
  p.flush();
  return static_cast<uint64_t>(p.publish(true));
}

void run(benchmark::State& state, Kind kind) {
  const auto bytes = stream(kind);
  uint64_t transitions = 0;
  for (auto _ : state) {
    std::vector<CountingWriter> writers(18);
    benchmark::DoNotOptimize(parse(bytes, writers));
    for (const auto& w : writers) transitions += w.pushes;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["transitions_per_s"] = benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsRate);
}

void BM_ParseDense(benchmark::State& state) { run(state, Kind::dense); }
void BM_ParseSparse(benchmark::State& state) { run(state, Kind::sparse); }
void BM_ParseRandom(benchmark::State& state) { run(state, Kind::random); }

// Into the capture's own transition stores, as a lane writes them.
void BM_ParseDenseIntoStores(benchmark::State& state) {
  const auto bytes = stream(Kind::dense);
  uint64_t transitions = 0;
  for (auto _ : state) {
    std::vector<quarvel::TrsStoreRef> stores;
    std::vector<quarvel::TrsWriter> writers;
    for (int c = 0; c < 18; ++c) stores.push_back(quarvel::TrsStore::create());
    for (auto& s : stores) writers.push_back(s->writer());
    benchmark::DoNotOptimize(parse(bytes, writers));
    for (const auto& w : writers) transitions += w.transitions();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["transitions_per_s"] = benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsRate);
}

// How far into an off-grid stream (by 8 bytes: the bridge's 32-bit grid)
// the lane reads before it cuts onto the word grid.
void BM_AlignOffGrid(benchmark::State& state) {
  const auto bytes = stream(Kind::dense, 1, 8);
  size_t used = 0;
  for (auto _ : state) {
    std::vector<CountingWriter> writers(18);
    std::atomic<int64_t> shared{-1};
    OspreyStreamParser<CountingWriter> p(0, {0, INT64_MAX / 4, &shared, {}}, writers);
    used = 0;
    while (p.grid().resyncs() == 0 && used < (size_t{1} << 20)) {
      p.push_bytes({bytes.data() + used, kAlignChunk});
      used += kAlignChunk;
    }
  }
  state.counters["bytes_to_align"] = static_cast<double>(used);
}

// Three cores' lanes at once, each on its own thread: the aggregate rate.
void BM_ThreeLanes(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> streams;
  for (uint32_t core = 0; core < 3; ++core) streams.push_back(stream(Kind::dense, core));
  for (auto _ : state) {
    std::vector<std::thread> lanes;
    for (const auto& s : streams)
      lanes.emplace_back([&s] {
        std::vector<CountingWriter> writers(18);
        benchmark::DoNotOptimize(parse(s, writers));
      });
    for (auto& t : lanes) t.join();
  }
  state.SetBytesProcessed(state.iterations() * 3 * static_cast<int64_t>(kStream));
}

BENCHMARK(BM_ParseDense)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseSparse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseRandom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseDenseIntoStores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlignOffGrid)->Iterations(1);
BENCHMARK(BM_ThreeLanes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
