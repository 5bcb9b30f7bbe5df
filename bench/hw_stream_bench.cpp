// The Heron and Egret stream parsers over a buffer in memory, on one core:
// bytes per second and the transitions per second they hand on. The goals
// are 400 MB/s for the Heron's run-length words (ten times the FT2232H
// FIFO) and 1 GB/s for the Egret's frames (2.5 times the FT601).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "hw/egret/protocol.h"
#include "hw/heron/protocol.h"
#include "sim/waveform/stream_sources.h"
#include "trs/trs_store.h"

namespace {

using namespace quarvel;

constexpr size_t kBytes = 64 << 20;
constexpr uint64_t kEndless = uint64_t{1} << 60;

struct CountingSink {
  uint64_t transitions = 0;
  uint64_t checksum = 0;
  void window_started(uint64_t, uint64_t, uint64_t, uint64_t) {}
  void push(uint64_t pos, uint32_t ch, bool level) {
    ++transitions;
    checksum += pos ^ ch ^ level;
  }
  void hold(uint64_t, uint32_t, bool) {}
};

// Nine real channel stores, as the capture threads write them.
struct StoreSink {
  std::vector<TrsWriter> writers;
  uint64_t transitions = 0;
  StoreSink() {
    for (int i = 0; i < 9; ++i) writers.push_back(TrsStore::create()->writer());
  }
  void window_started(uint64_t, uint64_t, uint64_t, uint64_t) {}
  void push(uint64_t pos, uint32_t ch, bool level) {
    ++transitions;
    writers[ch].push(pos, level);
  }
  void hold(uint64_t e, uint32_t levels, bool publish) {
    for (uint32_t ch = 0; ch < 9; ++ch) {
      writers[ch].hold_until(e, (levels >> ch) & 1);
      if (publish) writers[ch].publish();
    }
  }
};

// The test waveform changes some channel nearly every sample; the quiet
// stream keeps only its three slowest channels (CH7, CH8 and the serial CH9).
constexpr uint32_t kAll = 0x1FF, kQuiet = 0x1C0;

const std::vector<uint8_t>& heron_stream(uint32_t mask) {
  static std::map<uint32_t, std::vector<uint8_t>> made;
  auto& b = made[mask];
  if (b.empty()) sim::HeronWordSource(1, 1, mask).append(b, kBytes);
  return b;
}

const std::vector<uint8_t>& egret_stream(uint32_t mask) {
  static std::map<uint32_t, std::vector<uint8_t>> made;
  auto& b = made[mask];
  if (b.empty()) sim::EgretFrameSource(1, 2, mask).append(b, kBytes);
  return b;
}

template <class Sink>
void heron_parse(benchmark::State& state, uint32_t mask) {
  const auto& in = heron_stream(mask);
  hw::heron::Settings s;
  s.samples = kEndless;
  uint64_t transitions = 0;
  for (auto _ : state) {
    Sink sink;
    hw::heron::StreamParser<Sink> parser(sink, s);
    for (size_t i = 0; i < in.size(); i += hw::heron::kMaxRead)
      parser.feed(std::span(in).subspan(i, std::min(hw::heron::kMaxRead, in.size() - i)));
    parser.publish(true);
    transitions += sink.transitions;
    benchmark::DoNotOptimize(sink);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["transitions/s"] = benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsRate);
}

template <class Sink>
void egret_parse(benchmark::State& state, uint32_t mask) {
  const auto& in = egret_stream(mask);
  hw::egret::Settings s;
  s.samples = kEndless;
  s.sample_rate = 250000000;
  uint64_t transitions = 0;
  constexpr size_t kChunk = 4 * 4194304;
  for (auto _ : state) {
    Sink sink;
    hw::egret::FrameParser<Sink> parser(sink, s);
    for (size_t i = 0; i < in.size(); i += kChunk)
      if (!parser.feed(std::span(in).subspan(i, std::min(kChunk, in.size() - i)))) state.SkipWithError("misaligned");
    parser.publish(true);
    transitions += sink.transitions;
    benchmark::DoNotOptimize(sink);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["transitions/s"] = benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsRate);
}

void BM_HeronParse(benchmark::State& state) { heron_parse<CountingSink>(state, kAll); }
void BM_HeronParseQuiet(benchmark::State& state) { heron_parse<CountingSink>(state, kQuiet); }
void BM_HeronParseToStores(benchmark::State& state) { heron_parse<StoreSink>(state, kAll); }
void BM_EgretParse(benchmark::State& state) { egret_parse<CountingSink>(state, kAll); }
void BM_EgretParseQuiet(benchmark::State& state) { egret_parse<CountingSink>(state, kQuiet); }
void BM_EgretParseToStores(benchmark::State& state) { egret_parse<StoreSink>(state, kAll); }

BENCHMARK(BM_HeronParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeronParseQuiet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeronParseToStores)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EgretParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EgretParseQuiet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EgretParseToStores)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
