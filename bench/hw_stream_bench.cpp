// The Heron, Egret and Plover stream parsers and the Curlew's memory
// decoder over a buffer in memory, on one core: bytes per second and the
// transitions per second they hand on. The goals are 400 MB/s for the
// Heron's run-length words (ten times the FT2232H FIFO), 1 GB/s for the
// Egret's frames (2.5 times the FT601), 400 MB/s for the Curlew's memory
// read-out (ten times the FT2232H FIFO) and 60 MB/s for the Plover's frames
// (50 times what a full-speed USB serial bridge can carry, 1.2 MB/s; its
// link runs at 115200 baud). The Heron and Egret figures also say what
// share of their link's rate they keep up with, parsing into the stores and
// the stores alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "hw/curlew/protocol.h"
#include "hw/egret/protocol.h"
#include "hw/heron/protocol.h"
#include "hw/plover/protocol.h"
#include "sim/waveform/stream_sources.h"
#include "sim/waveform/test_waveform.h"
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
  uint64_t count() const { return transitions; }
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
  // As the capture's writers take a parser's runs (counted by the stores).
  void push_run(uint64_t pos, uint32_t ch, const hw::RunMask& mask, bool first_level) {
    writers[ch].push_run(pos, mask, first_level);
  }
  uint64_t count() const {
    uint64_t n = 0;
    for (const auto& w : writers) n += w.transitions();
    return n;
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

// The FT601's 400 MB/s and the FT2232H FIFO's 40 MB/s.
constexpr double kEgretLink = 400e6, kHeronLink = 40e6;

// Stream bytes per second of the timed loop over a link's own rate: below 1,
// a streaming capture through that path overflows the device's FIFO.
void link_share(benchmark::State& state, std::chrono::steady_clock::duration spent, size_t bytes, double link) {
  const double seconds = std::chrono::duration<double>(spent).count();
  if (seconds > 0) state.counters["of_link_rate"] = static_cast<double>(state.iterations() * bytes) / seconds / link;
}

template <class Sink>
void heron_parse(benchmark::State& state, uint32_t mask) {
  const auto& in = heron_stream(mask);
  hw::heron::Settings s;
  s.samples = kEndless;
  uint64_t transitions = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Sink sink;
    hw::heron::StreamParser<Sink> parser(sink, s);
    for (size_t i = 0; i < in.size(); i += hw::heron::kMaxRead)
      parser.feed(std::span(in).subspan(i, std::min(hw::heron::kMaxRead, in.size() - i)));
    parser.publish(true);
    transitions += sink.transitions;
    benchmark::DoNotOptimize(sink);
  }
  link_share(state, std::chrono::steady_clock::now() - t0, in.size(), kHeronLink);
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
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Sink sink;
    hw::egret::FrameParser<Sink> parser(sink, s);
    for (size_t i = 0; i < in.size(); i += kChunk)
      if (!parser.feed(std::span(in).subspan(i, std::min(kChunk, in.size() - i)))) state.SkipWithError("misaligned");
    parser.publish(true);
    transitions += sink.count();
    benchmark::DoNotOptimize(sink);
  }
  link_share(state, std::chrono::steady_clock::now() - t0, in.size(), kEgretLink);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["transitions/s"] = benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsRate);
}

// The Curlew's memory: two 4-bit samples per byte, CH1..CH4 of the waveform.
const std::vector<uint8_t>& curlew_memory(uint32_t mask) {
  static std::map<uint32_t, std::vector<uint8_t>> made;
  auto& b = made[mask];
  if (b.empty()) {
    b.resize(kBytes);
    for (size_t i = 0; i < b.size(); ++i)
      b[i] = static_cast<uint8_t>((sim::TestWaveform::levels(2 * i) & mask) << 4 |
                                  (sim::TestWaveform::levels(2 * i + 1) & mask));
  }
  return b;
}

struct CurlewCounting {
  uint64_t transitions = 0;
  uint64_t checksum = 0;
  void push(int64_t pos, uint32_t ch, bool level) {
    ++transitions;
    checksum += static_cast<uint64_t>(pos) ^ ch ^ level;
  }
  void hold(int64_t, uint8_t) {}
};

void curlew_decode(benchmark::State& state, uint32_t mask) {
  const auto& in = curlew_memory(mask);
  uint64_t transitions = 0;
  constexpr size_t kChunk = 65536;
  for (auto _ : state) {
    CurlewCounting sink;
    hw::curlew::CurlewDecoder<CurlewCounting> decoder(sink, INT64_MAX, 0);
    for (size_t i = 0; i < in.size(); i += kChunk) decoder.feed(std::span(in).subspan(i, std::min(kChunk, in.size() - i)));
    decoder.publish();
    transitions += sink.transitions;
    benchmark::DoNotOptimize(sink);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["transitions/s"] = benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsRate);
}

const std::vector<uint8_t>& plover_stream(uint32_t mask) {
  static std::map<uint32_t, std::vector<uint8_t>> made;
  auto& b = made[mask];
  if (b.empty()) sim::PloverFrameSource(1, 1, mask).append(b, kBytes);
  return b;
}

void plover_parse(benchmark::State& state, uint32_t mask) {
  const auto& in = plover_stream(mask);
  uint64_t transitions = 0;
  // What one read of the link returns at most.
  constexpr size_t kChunk = 4096;
  for (auto _ : state) {
    CountingSink sink;
    hw::plover::PloverParser<CountingSink> parser(sink, 0, kEndless, true);
    for (size_t i = 0; i < in.size(); i += kChunk)
      if (parser.feed(std::span(in).subspan(i, std::min(kChunk, in.size() - i)))) state.SkipWithError("misaligned");
    parser.publish();
    transitions += sink.transitions;
    benchmark::DoNotOptimize(sink);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["transitions/s"] = benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsRate);
}

// The stores alone at a link's rate: the transitions (and the holds a
// capture publishes with, one per 4 MiB read) of a parsed stream, replayed
// into nine channel stores. The share of the link's rate they keep up with
// must stay above 1, or a streaming capture overflows the device's FIFO
// whatever the parser does.
struct ReplaySink {
  struct Push {
    uint64_t pos;
    uint32_t ch;
    bool level;
  };
  struct Hold {
    size_t after;  // pushes before it
    uint64_t end;
    uint32_t levels;
  };
  std::vector<Push> pushes;
  std::vector<Hold> holds;
  void window_started(uint64_t, uint64_t, uint64_t, uint64_t) {}
  void push(uint64_t pos, uint32_t ch, bool level) { pushes.push_back({pos, ch, level}); }
  void hold(uint64_t e, uint32_t levels, bool) { holds.push_back({pushes.size(), e, levels}); }
};

// The first 16 MiB of a stream: its pushes, recorded, take 16 bytes each.
constexpr size_t kReplayBytes = size_t{16} << 20;

template <class Parser, class Settings>
const ReplaySink& parsed(const std::vector<uint8_t>& stream, const Settings& s) {
  static ReplaySink sink;
  if (!sink.pushes.empty()) return sink;
  const auto in = std::span(stream).first(kReplayBytes);
  Parser parser(sink, s);
  constexpr size_t kRead = size_t{4} << 20;
  for (size_t i = 0; i < in.size(); i += kRead) {
    (void)parser.feed(in.subspan(i, std::min(kRead, in.size() - i)));
    parser.publish(true);
  }
  return sink;
}

void stores_replay(benchmark::State& state, const ReplaySink& rec, size_t bytes, double link_bytes_per_s) {
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    StoreSink sink;
    size_t h = 0;
    for (size_t i = 0; i < rec.pushes.size(); ++i) {
      for (; h < rec.holds.size() && rec.holds[h].after == i; ++h) sink.hold(rec.holds[h].end, rec.holds[h].levels, true);
      const auto& p = rec.pushes[i];
      sink.push(p.pos, p.ch, p.level);
    }
    for (; h < rec.holds.size(); ++h) sink.hold(rec.holds[h].end, rec.holds[h].levels, true);
    benchmark::DoNotOptimize(sink);
  }
  link_share(state, std::chrono::steady_clock::now() - t0, bytes, link_bytes_per_s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["transitions/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rec.pushes.size()),
                                                      benchmark::Counter::kIsRate);
}

void BM_EgretStoresAtLinkRate(benchmark::State& state) {
  const auto& in = egret_stream(kAll);
  hw::egret::Settings s;
  s.samples = kEndless;
  s.sample_rate = 250000000;
  stores_replay(state, parsed<hw::egret::FrameParser<ReplaySink>>(in, s), kReplayBytes, kEgretLink);
}

void BM_HeronStoresAtLinkRate(benchmark::State& state) {
  const auto& in = heron_stream(kAll);
  hw::heron::Settings s;
  s.samples = kEndless;
  stores_replay(state, parsed<hw::heron::StreamParser<ReplaySink>>(in, s), kReplayBytes, kHeronLink);
}

void BM_CurlewDecode(benchmark::State& state) { curlew_decode(state, 0x0F); }
void BM_CurlewDecodeQuiet(benchmark::State& state) { curlew_decode(state, 0x08); }
void BM_PloverParse(benchmark::State& state) { plover_parse(state, 0x0F); }
void BM_PloverParseQuiet(benchmark::State& state) { plover_parse(state, 0x08); }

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
BENCHMARK(BM_EgretStoresAtLinkRate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeronStoresAtLinkRate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlewDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlewDecodeQuiet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PloverParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PloverParseQuiet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
