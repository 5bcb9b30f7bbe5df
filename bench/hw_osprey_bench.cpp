// The Osprey stream decoder on one core from memory: 16-byte words of 7
// samples of 18 channels, dense (every channel toggling often) and sparse
// (a change every few hundred samples, long idle runs), with the GB/s of
// words and the transitions per second it writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "hw/osprey/stream_decoder.h"

namespace {

using namespace quarvel::hw::osprey;

struct CountingWriter {
  uint64_t pushes = 0;
  void push(uint64_t, bool) { ++pushes; }
  void hold_until(uint64_t, bool) {}
  void publish() {}
};

std::vector<uint8_t> stream(bool dense, size_t bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes + 32);
  std::mt19937_64 rng(7);
  uint32_t value = 0;
  while (out.size() < bytes) {
    if (!dense && (rng() % 4) == 0) {
      uint8_t w[16] = {};
      w[0] = 200;  // 1,400 samples of nothing
      w[15] = 1 << 6;
      out.insert(out.end(), w, w + 16);
      continue;
    }
    uint8_t w[16] = {};
    uint64_t lo = 0, hi = 0;
    for (int i = 0; i < 7; ++i) {
      if (dense) value ^= static_cast<uint32_t>(rng()) & 0x3FFFF;
      else if (i == 3) value ^= 1u << (rng() % 18);
      const uint32_t bit = 18 * static_cast<uint32_t>(i);
      if (bit < 64) lo |= uint64_t{value} << bit;
      if (bit + 18 > 64) hi |= bit >= 64 ? uint64_t{value} << (bit - 64) : uint64_t{value} >> (64 - bit);
    }
    std::memcpy(w, &lo, 8);
    std::memcpy(w + 8, &hi, 8);
    w[15] &= 0x3F;
    out.insert(out.end(), w, w + 16);
  }
  return out;
}

void run(benchmark::State& state, bool dense) {
  const auto bytes = stream(dense, size_t{64} << 20);
  uint64_t transitions = 0;
  for (auto _ : state) {
    std::vector<CountingWriter> writers(18);
    // A trigger at the start: the whole stream is window.
    std::vector<uint8_t> head(16, 0);
    head[0] = 1, head[15] = 2 << 6;
    StreamDecoder<CountingWriter> d({0, INT64_MAX / 4, nullptr, {}}, writers);
    d.parse_words(head.data(), head.size());
    d.parse_words(bytes.data(), bytes.size());
    for (const auto& w : writers) transitions += w.pushes;
    benchmark::DoNotOptimize(d.publish(false));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["transitions_per_s"] = benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsRate);
}

void BM_DecodeDense(benchmark::State& state) { run(state, true); }
void BM_DecodeSparse(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_DecodeDense)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeSparse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
