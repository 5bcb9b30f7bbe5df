// Decoder scripts over long captures: our UART script (cursors and the bit
// sampler) and our SPI script (words through sync_decode), each on one core,
// from a fresh run to the last item.
#include <benchmark/benchmark.h>

#include <random>

#include "script/decoder/decoder_test_util.h"
#include "script/engine/bare_call.h"

namespace quarvel::script {
namespace {

using namespace quarvel::script::test_support;

constexpr uint64_t kSamples = 20'000'000;

// 8N1 at 1 Mbaud sampled at 16 MS/s, bytes in bursts of 1 to 64.
struct UartCapture {
  std::vector<TrsStoreRef> stores;
  uint64_t bytes = 0, transitions = 0;
  UartCapture() {
    std::mt19937 rng(7);
    auto store = TrsStore::create();
    auto w = store->writer();
    uint64_t t = 1000;
    bool level = true;
    auto set = [&](bool l) {
      if (l != level) w.push(t, l), ++transitions;
      level = l;
      t += 16;
    };
    while (t + 64 * 160 + 2000 < kSamples) {
      const int burst = 1 + static_cast<int>(rng() % 64);
      for (int i = 0; i < burst; ++i) {
        const uint8_t b = static_cast<uint8_t>(rng());
        set(false);
        for (int k = 0; k < 8; ++k) set((b >> k) & 1);
        set(true);
        ++bytes;
      }
      t += 200 + rng() % 1700;
    }
    w.hold_until(kSamples, level);
    w.publish();
    stores.push_back(store);
  }
};

// SPI mode 0 at 4 MHz sampled at 16 MS/s: clock, MOSI, MISO and chip
// select, 16-byte transfers.
struct SpiCapture {
  std::vector<TrsStoreRef> stores;
  uint64_t bytes = 0, transitions = 0;
  SpiCapture() {
    std::mt19937 rng(11);
    std::vector<TrsStoreRef> s(4);
    std::vector<TrsWriter> w;
    for (auto& st : s) st = TrsStore::create(), w.push_back(st->writer());
    bool lv[4] = {false, false, false, true};
    auto set = [&](int ch, uint64_t t, bool l) {
      if (l != lv[ch]) w[ch].push(t, l), ++transitions;
      lv[ch] = l;
    };
    uint64_t t = 100;
    while (t + 700 < kSamples) {
      set(3, t, false);
      t += 4;
      for (int i = 0; i < 16; ++i, ++bytes) {
        const uint8_t mo = static_cast<uint8_t>(rng()), mi = static_cast<uint8_t>(rng());
        for (int k = 7; k >= 0; --k) {
          set(1, t, (mo >> k) & 1);
          set(2, t, (mi >> k) & 1);
          set(0, t + 2, true);
          set(0, t + 4, false);
          t += 4;
        }
      }
      t += 4;
      set(3, t, true);
      t += 40;
    }
    for (int ch = 0; ch < 4; ++ch) {
      w[ch].hold_until(kSamples, lv[ch]);
      w[ch].publish();
    }
    stores = s;
  }
};

void run_script(benchmark::State& state, const std::vector<TrsStoreRef>& stores, const std::string& script,
                std::vector<GuiItem> gui, uint64_t bytes, uint64_t transitions) {
  uint64_t items = 0;
  for (auto _ : state) {
    Harness h;
    h.stores = stores;
    if (auto e = h.run(script, gui); !e.empty()) {
      state.SkipWithError(e.c_str());
      return;
    }
    items = h.output->item_count();
  }
  if (items != bytes) state.SkipWithError(("decoded " + std::to_string(items) + " of " + std::to_string(bytes)).c_str());
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(kSamples), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["transitions"] = static_cast<double>(transitions);
}

void BM_UartScript(benchmark::State& state) {
  static const UartCapture cap;
  run_script(state, cap.stores, fixture("uart.js"),
             {gui_value("ch", GuiItemType::ch_selector, "0"), gui_value("baud", GuiItemType::baud_selector, "1000000")},
             cap.bytes, cap.transitions);
}
// A first untimed run lets the allocator hold the output's memory, so the
// figure is the decoding and not the page faults of fresh memory.
BENCHMARK(BM_UartScript)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.3);

void BM_SpiScriptSyncDecode(benchmark::State& state) {
  static const SpiCapture cap;
  run_script(state, cap.stores, fixture("spi.js"),
             {gui_value("clk", GuiItemType::ch_selector, "0"), gui_value("mosi", GuiItemType::ch_selector, "1"),
              gui_value("cs", GuiItemType::ch_selector, "3")},
             cap.bytes, cap.transitions);
}
BENCHMARK(BM_SpiScriptSyncDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.3);

// What one run costs before it decodes anything.
void BM_FreshDecoderRun(benchmark::State& state) {
  Harness h;
  h.stores.push_back(store_of({{0, false}}, 100));
  const std::string src = fixture("uart.js");
  for (auto _ : state) benchmark::DoNotOptimize(run_decoder(h.inputs(src)).has_value());
}
BENCHMARK(BM_FreshDecoderRun)->Unit(benchmark::kMicrosecond);

// One call of a native API function from a script loop, and one transition
// object, to compare with the figures above.
void BM_NativeCall(benchmark::State& state) {
  Harness h;
  h.stores.push_back(store_of({{0, false}}, 100));
  const bool objects = state.range(0) != 0;
  const std::string src = objects ? "function on_decode_signals() { const f = Quarvel.trs_get_before;"
                                    " for (let i = 0; i < 1000000; i++) f(0, 50); }"
                                  : "function on_decode_signals() { const f = Quarvel.abort_is_requested;"
                                    " for (let i = 0; i < 1000000; i++) f(); }";
  for (auto _ : state) {
    if (auto e = h.run(src); !e.empty()) state.SkipWithError(e.c_str());
  }
  // Seconds per call, shown with an SI prefix (n for nanoseconds).
  state.counters["per_call"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NativeCall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same loops over natives made straight with the engine (0: returns
// undefined; 1: a new two-property object): the engine's own call cost,
// which the adapter's figure above should exceed by a few nanoseconds only.
void BM_BareNativeCall(benchmark::State& state) {
  const auto reply = state.range(0) != 0 ? engine::BareReply::object : engine::BareReply::undefined;
  const std::string src = reply == engine::BareReply::object
                              ? "function on_decode_signals() { const g = f; for (let i = 0; i < 1000000; i++) g(0, 50); }"
                              : "function on_decode_signals() { const g = f; for (let i = 0; i < 1000000; i++) g(); }";
  for (auto _ : state)
    if (!engine::run_with_bare_native(src, reply)) state.SkipWithError("bare script failed");
  state.counters["per_call"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareNativeCall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarvel::script

BENCHMARK_MAIN();
