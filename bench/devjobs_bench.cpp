// The progress path of a firmware update: a driver's block loop reports
// after every block, and the throttle lets at most one report in 100 ms
// through to the clients. Figure: reports decided per second, for blocks
// 10 microseconds apart (so one in 10000 is sent).
#include <benchmark/benchmark.h>

#include "devjobs/firmware_update.h"

namespace quarvel::devjobs {
namespace {

using Clock = ProgressThrottle::Clock;

void BM_ThrottleDecides(benchmark::State& state) {
  ProgressThrottle throttle(Clock::time_point{});
  Clock::time_point now{};
  uint64_t done = 0, sent = 0;
  for (auto _ : state) {
    now += std::chrono::microseconds(10);
    sent += throttle.admit(++done % 1000000, 1000000, now);
  }
  state.counters["sent"] = static_cast<double>(sent);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThrottleDecides);

}  // namespace
}  // namespace quarvel::devjobs

BENCHMARK_MAIN();
