// The shipped catalogue's UART, SPI and I2C decoders over 20 M-sample captures
// (QUARVEL_BENCH_SAMPLES: another length), each on one core, from a fresh run
// to the last item. With
// QUARVEL_BENCH_SIGNALS_DIR set, the captures are also written there as raw
// samples (one byte per sample, bit n = channel n) with the bytes each
// decoder found, for bench/catalogue_vs_sigrok.sh to decode the same samples
// with sigrok-cli and compare; with QUARVEL_BENCH_WRITE_OUTPUT set too, all
// a run wrote (<name>.output), to compare two builds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "decoder_signals.h"
#include "script/decoder/decoder_test_util.h"

namespace quarvel::script {
namespace {

using namespace quarvel::script::test_support;

constexpr uint64_t kRate = 16'000'000;

// QUARVEL_BENCH_SAMPLES: the length of every capture (default 20 M samples).
uint64_t capture_samples() {
  const char* n = std::getenv("QUARVEL_BENCH_SAMPLES");
  const uint64_t v = n && *n ? std::strtoull(n, nullptr, 10) : 0;
  return v > 0 ? v : 20'000'000;
}
const uint64_t kSamples = capture_samples();

// QUARVEL_BENCH_CATALOGUE_DIR: another folder of the scripts, to time two
// versions of a script side by side.
std::string catalogue(const std::string& name) {
  const char* dir = std::getenv("QUARVEL_BENCH_CATALOGUE_DIR");
  std::ifstream in(std::filesystem::path(dir && *dir ? dir : QUARVEL_CATALOGUE_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Channels as edge lists, turned into stores and raw samples.
struct Capture {
  std::vector<std::vector<std::pair<uint64_t, bool>>> edges;
  uint64_t bytes = 0, transitions = 0;
  std::vector<TrsStoreRef> stores;

  void finish() {
    for (auto& e : edges) stores.push_back(store_of(e, kSamples));
  }
  void write_samples(const std::filesystem::path& file) const {
    std::vector<uint8_t> s(kSamples, 0);
    for (size_t ch = 0; ch < edges.size(); ++ch) {
      const auto& e = edges[ch];
      for (size_t i = 0; i < e.size(); ++i) {
        const uint64_t from = e[i].first, to = i + 1 < e.size() ? e[i + 1].first : kSamples;
        if (e[i].second)
          for (uint64_t t = from; t < to; ++t) s[t] |= static_cast<uint8_t>(1u << ch);
      }
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  }
};

// 8N1 at 1 Mbaud, bytes in bursts of 1 to 64.
Capture uart_capture() {
  Capture c;
  c.edges.resize(1);
  auto& e = c.edges[0];
  e.emplace_back(0, true);
  c.bytes = bench_signals::uart_bursts(kSamples, [&](uint64_t t, bool l) { e.emplace_back(t, l), ++c.transitions; });
  c.finish();
  return c;
}

// Mode 0 at 4 MHz: clock, MOSI, MISO and chip select (low), 16-byte transfers.
Capture spi_capture() {
  Capture c;
  c.edges = {{{0, false}}, {{0, false}}, {{0, false}}, {{0, true}}};
  c.bytes = bench_signals::spi_transfers(kSamples, [&](int ch, uint64_t t, bool l) {
    c.edges[static_cast<size_t>(ch)].emplace_back(t, l), ++c.transitions;
  });
  c.finish();
  return c;
}

// I2C at 400 kHz: SCL and SDA.
Capture i2c_capture(uint64_t& items) {
  Capture c;
  c.edges = {{{0, true}}, {{0, true}}};
  c.bytes = bench_signals::i2c_transactions(kSamples, [&](int ch, uint64_t t, bool l) {
    c.edges[static_cast<size_t>(ch)].emplace_back(t, l), ++c.transitions;
  }, items);
  c.finish();
  return c;
}

// The hex bytes of one channel, one two-digit line each.
void write_bytes(const DecoderOutput& out, uint16_t channel, const std::filesystem::path& file) {
  std::ofstream f(file);
  const auto page = out.hex_page(0, out.hex_count());
  static const char* kDigits = "0123456789abcdef";
  for (const auto& b : page.bytes)
    if (b.channel == channel) f << kDigits[b.value >> 4] << kDigits[b.value & 15] << '\n';
}

// Everything a run wrote, one line a record, for comparing two versions of
// a script (or of the API) byte for byte.
void write_output(const DecoderOutput& out, const std::vector<std::string>& log, const std::filesystem::path& file) {
  std::ofstream f(file);
  for (const auto& it : out.items_from(0, INT64_MAX, 0)) {
    f << "item " << it.start << ' ' << it.end << ' ' << it.channel << ' ' << int{it.emphasis};
    for (const auto& c : it.content) f << " |" << c;
    f << " @";
    for (const auto& p : it.points) f << ' ' << p.sample << ':' << int{p.kind};
    f << '\n';
  }
  const auto packets = out.packets_snapshot();
  for (size_t i = 0; i < packets.size(); ++i) {
    const Packet& p = packets[i];
    f << "packet " << p.root << ' ' << p.channel << ' ' << p.start << ' ' << p.end << " |" << p.title << " |" << p.content
      << " |" << p.title_bg << " |" << p.content_bg << '\n';
  }
  for (const auto& b : out.hex_page(0, out.hex_count()).bytes)
    f << "hex " << b.start << ' ' << b.end << ' ' << b.channel << ' ' << int{b.value} << '\n';
  for (const auto& l : log) f << "log " << l << '\n';
}

void run_script(benchmark::State& state, const Capture& cap, const std::string& script, std::vector<GuiItem> gui,
                uint64_t expected_items, const char* name, std::vector<uint16_t> byte_channels) {
  uint64_t items = 0;
  std::shared_ptr<DecoderOutput> last;
  std::vector<std::string> log;
  for (auto _ : state) {
    Harness h;
    h.stores = cap.stores;
    if (auto e = h.run(script, gui, kRate); !e.empty()) {
      state.SkipWithError(e.c_str());
      return;
    }
    items = h.output->item_count();
    last = h.output;
    log.swap(h.log);
  }
  if (items != expected_items)
    state.SkipWithError(("decoded " + std::to_string(items) + " of " + std::to_string(expected_items)).c_str());
  if (const char* dir = std::getenv("QUARVEL_BENCH_SIGNALS_DIR"); dir && last) {
    const std::filesystem::path d(dir);
    cap.write_samples(d / (std::string(name) + ".bin"));
    for (uint16_t ch : byte_channels) write_bytes(*last, ch, d / (std::string(name) + "_ch" + std::to_string(ch) + ".bytes"));
    if (std::getenv("QUARVEL_BENCH_WRITE_OUTPUT")) write_output(*last, log, d / (std::string(name) + ".output"));
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(kSamples), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(cap.bytes), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(cap.bytes);
  state.counters["transitions"] = static_cast<double>(cap.transitions);
}

void BM_CatalogueUart(benchmark::State& state) {
  static const Capture cap = uart_capture();
  run_script(state, cap, catalogue("uart.js"),
             {gui_value("ch", GuiItemType::ch_selector, "0"), gui_value("baud", GuiItemType::baud_selector, "1000000"),
              gui_value("data_bits", GuiItemType::combo, "3"), gui_value("parity", GuiItemType::combo, "0"),
              gui_value("stop_bits", GuiItemType::combo, "0"), gui_value("idle", GuiItemType::combo, "0"),
              gui_value("order", GuiItemType::combo, "0")},
             cap.bytes, "uart", {0});
}
// A first untimed run lets the allocator hold the output's memory.
BENCHMARK(BM_CatalogueUart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.3);

void BM_CatalogueSpi(benchmark::State& state) {
  static const Capture cap = spi_capture();
  run_script(state, cap, catalogue("spi.js"),
             {gui_value("clk", GuiItemType::ch_selector, "0"), gui_value("mosi", GuiItemType::ch_selector, "1"),
              gui_value("miso", GuiItemType::ch_selector, "2"), gui_value("cs", GuiItemType::ch_selector, "3"),
              gui_value("use_mosi", GuiItemType::checkbox, "True"), gui_value("use_miso", GuiItemType::checkbox, "True"),
              gui_value("use_cs", GuiItemType::checkbox, "True"), gui_value("cs_active", GuiItemType::combo, "0"),
              gui_value("mode", GuiItemType::combo, "0"), gui_value("order", GuiItemType::combo, "0"),
              gui_value("bits", GuiItemType::combo, "4")},
             2 * cap.bytes, "spi", {1, 2});
}
BENCHMARK(BM_CatalogueSpi)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.3);

void BM_CatalogueI2c(benchmark::State& state) {
  static uint64_t items = 0;
  static const Capture cap = i2c_capture(items);
  run_script(state, cap, catalogue("i2c.js"),
             {gui_value("scl", GuiItemType::ch_selector, "0"), gui_value("sda", GuiItemType::ch_selector, "1")}, items, "i2c",
             {1});
}
BENCHMARK(BM_CatalogueI2c)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.3);

}  // namespace
}  // namespace quarvel::script

BENCHMARK_MAIN();
