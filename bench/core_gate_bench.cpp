// Starting work on a gate that already runs many threads, as a restore of
// many decoders does (two long-lived threads each). Figure: time per spawn
// of a short piece of work with 0 to 8000 threads running; it should not
// grow with the number running.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/gate.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

void BM_SpawnAmongRunning(benchmark::State& state) {
  Gate gate;
  for (int64_t i = 0; i < state.range(0); ++i)
    if (!gate.spawn("long", [](const Gate::Pass& p) {
          while (!p.stop_requested()) std::this_thread::sleep_for(50ms);
        }))
      state.SkipWithError("no thread");
  for (auto _ : state)
    if (!gate.spawn("short", [](const Gate::Pass&) {})) state.SkipWithError("no thread");
  gate.close(60s);
}
BENCHMARK(BM_SpawnAmongRunning)->Arg(0)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond)->Iterations(4000);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
