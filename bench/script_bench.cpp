// Decoder scripts over long captures: our UART script (cursors and the bit
// sampler) and our SPI script (words through sync_decode), each on one core,
// from a fresh run to the last item.
#include <benchmark/benchmark.h>

#include "decoder_signals.h"
#include "script/decoder/decoder_test_util.h"
#include "script/builder/builder_engine.h"
#include "script/engine/bare_call.h"
#include "script/gui/gui_eval.h"
#include "script/pattern/pattern_run.h"

namespace quarvel::script {
namespace {

using namespace quarvel::script::test_support;

constexpr uint64_t kSamples = 20'000'000;

// 8N1 at 1 Mbaud sampled at 16 MS/s, bytes in bursts of 1 to 64.
struct UartCapture {
  std::vector<TrsStoreRef> stores;
  uint64_t bytes = 0, transitions = 0;
  UartCapture() {
    auto store = TrsStore::create();
    auto w = store->writer();
    bool level = true;
    bytes = bench_signals::uart_bursts(kSamples, [&](uint64_t t, bool l) { w.push(t, l), level = l, ++transitions; });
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
    std::vector<TrsStoreRef> s(4);
    std::vector<TrsWriter> w;
    for (auto& st : s) st = TrsStore::create(), w.push_back(st->writer());
    bool lv[4] = {false, false, false, true};
    bytes = bench_signals::spi_transfers(kSamples, [&](int ch, uint64_t t, bool l) {
      w[static_cast<size_t>(ch)].push(t, l), lv[ch] = l, ++transitions;
    });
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

// Calls of the other contexts' natives from a script loop: 0, a demo
// build's builder_add_samples (three numbers); 1, the pattern generator's
// builder_set_idle_state (a number and a truth value); 2, a form's
// gui_add_text_input with its optional default left out (two texts, a
// tenth as many calls: each adds an item).
void BM_ApiNativeCall(benchmark::State& state) {
  const int64_t calls = state.range(0) == 2 ? 100000 : 1000000;
  const std::string loop = "for (let i = 0; i < " + std::to_string(calls) + "; i++) ";
  for (auto _ : state) {
    std::string failure;
    if (state.range(0) == 0) {
      BuilderRun run;
      run.source = "function on_build_demo_signals() { const f = Quarvel.builder_add_samples; " + loop + "f(0, i & 1, 1); }";
      run.context.channel_count = 1;
      run.samples = int64_t{1} << 40;
      if (auto r = run_builder_script(run); !r) failure = r.error();
    } else if (state.range(0) == 1) {
      PatternGeneratorRun run;
      run.source = "function on_pattern_generate() { const f = Quarvel.builder_set_idle_state; " + loop + "f(0, i & 1); }";
      run.context.channel_count = 36;
      run.context.sample_rate = 125'000'000;
      run.samples = 1000;
      // The run ends with nothing to generate: only the calls are measured.
      if (auto r = run_pattern(run); !r && r.error().text != "Nothing to generate: the script produced no pattern")
        failure = r.error().text;
    } else {
      GuiEvalRequest req;
      req.source = "function on_draw_gui_decoder() { const f = Quarvel.gui_add_text_input; " + loop + "f('t' + (i & 7), 'T'); }";
      req.context.channel_count = 8;
      if (auto r = run_gui_eval(req); !r) failure = r.error();
    }
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
  }
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApiNativeCall)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarvel::script

BENCHMARK_MAIN();
