// Bulk reads through the D3XX binding from the simulated library's endless
// stream: the binding's own cost per read (time-out bookkeeping, the read
// into the device buffer, the copy out) on top of the library call. The
// fastest USB 3 bridge of these devices moves about 400 MB/s; the binding
// should stay far above that.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "hw/transports/ftdi/d3xx.h"

namespace {

using namespace quarvel::hw;

std::optional<d3xx::D3xxDevice>& device() {
  static std::optional<d3xx::D3xxDevice> d = [] {
    std::optional<d3xx::D3xxDevice> out;
    std::string path = std::string(QUARVEL_SIM_LIB_DIR) + "/libquarvel_ftd3xx_sim.so";
    setenv("QUARVEL_FTD3XX_LIB", path.c_str(), 0);
    void* sim = dlopen(path.c_str(), RTLD_NOW);
    if (!sim) return out;
    auto load = reinterpret_cast<int (*)(const char*)>(dlsym(sim, "quarvel_sim_load"));
    load(R"({"call_log": false, "d3xx": {"devices": [{"serial": "1004250001", "stream": true}]}})");
    if (d3xx::libraries().empty()) return out;
    auto r = d3xx::open(d3xx::libraries()[0], "1004250001");
    if (r) out.emplace(std::move(r).value());
    return out;
  }();
  return d;
}

void BM_D3xxReadPipe(benchmark::State& state) {
  auto& d = device();
  if (!d) {
    state.SkipWithError("simulated D3XX library not found");
    return;
  }
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    auto r = d3xx::read_pipe(*d, n, 1000, out);
    benchmark::DoNotOptimize(out.data());
    if (!r || out.size() != n) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_D3xxReadPipe)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

// The same bytes moved by a plain copy: what any read costs at least.
void BM_CopyBaseline(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_CopyBaseline)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
