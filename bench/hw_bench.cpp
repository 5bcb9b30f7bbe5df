// Parse lanes: the hand-over cost per block, bytes/s through a lane with a
// trivial body, and what a lane adds to a body that decodes at 1 GB/s
// (compare LaneBody1GBps with InlineBody1GBps). Trigger compiler: the
// reference definitions compiled per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <numeric>

#include "hw/stream/parse_lane.h"
#include "hw/trigger/braidmatch.h"

namespace {

using namespace quarvel;
using namespace quarvel::hw;

// A body's cost of one nanosecond per byte: 1 GB/s.
void spin_bytes(size_t bytes) {
  // Busy-waits instead of sleeping, because a sleep can overshoot the short spans used here: 64
  // KiB is 65.536 microseconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(bytes);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// The smallest lane body: each block goes straight back as a buffer for the caller's loop to take
// again. It ends when recv() yields nothing, and its count becomes the lane's result.
uint64_t returning(LaneReceiver<Block>& blocks, LaneSender<Block>& buffers) {
  uint64_t n = 0;
  while (auto b = blocks.recv()) {
    ++n;
    buffers.send(std::move(*b));
  }
  return n;
}

// One iteration takes a buffer and sends it on as a block with its contents untouched, so the
// figure holds the passing alone.
void LaneHandover(benchmark::State& state) {
  auto lane = ParseLane<uint64_t>::spawn("bench-parse", returning);
  for (auto _ : state) {
    auto b = lane.buffers().recv();
    lane.blocks().send(std::move(*b));
  }
  // The join uses up the lane, hence the move, and comes after the loop so that winding down is
  // not timed.
  std::move(lane).join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LaneHandover)->UseRealTime();

void LaneSumBytes(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const Block device(size, 0x5A);
  auto lane = ParseLane<uint64_t>::spawn("bench-parse", [](LaneReceiver<Block>& blocks, LaneSender<Block>& buffers) {
    uint64_t sum = 0;
    while (auto b = blocks.recv()) {
      // Reads every byte of the block. The uint64_t start value makes accumulate add in 64 bits.
      sum += std::accumulate(b->begin(), b->end(), uint64_t{0});
      buffers.send(std::move(*b));
    }
    return sum;
  });
  for (auto _ : state) {
    auto b = lane.buffers().recv();
    b->assign(device.begin(), device.end());  // the device read into the block
    lane.blocks().send(std::move(*b));
  }
  // Using the joined sum keeps the compiler from dropping the additions as unused work.
  benchmark::DoNotOptimize(std::move(lane).join());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(LaneSumBytes)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->UseRealTime();

void LaneBody1GBps(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  // The body spins for the captured size and not for the block's own length, as the caller never
  // fills the blocks.
  auto lane = ParseLane<uint64_t>::spawn("bench-parse", [size](LaneReceiver<Block>& blocks, LaneSender<Block>& buffers) {
    uint64_t n = 0;
    while (auto b = blocks.recv()) {
      spin_bytes(size);
      buffers.send(std::move(*b));
      ++n;
    }
    return n;
  });
  for (auto _ : state) {
    auto b = lane.buffers().recv();
    lane.blocks().send(std::move(*b));
  }
  std::move(lane).join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
// Wall-clock time is needed here: the spinning happens on the lane's thread, and the caller's CPU
// time would leave it out.
BENCHMARK(LaneBody1GBps)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

// The same spin on the caller's thread without a lane, at the same sizes as LaneBody1GBps, so each
// pair of figures differs by the lane's cost.
void InlineBody1GBps(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) spin_bytes(size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(InlineBody1GBps)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

void CompileReferenceTriggers(benchmark::State& state) {
  using SC = StepCondition;
  std::vector<TriggerStep> seq{{{SC::rise, SC::any, SC::any, SC::any}, {}, {}},
                               {{SC::rise, SC::high, SC::any, SC::any}, 0.000001, 0.001}};
  // Pairs each definition with the profile it is compiled against. The table is built before the
  // loop, so only compiling is timed.
  const std::pair<TriggerDef, const braidmatch::BraidProfile*> defs[] = {
      {{TriggerDef::Edge{0, true}}, &braidmatch::kHeron},
      {{TriggerDef::Pulse{2, true, 0.000001, 0.000002}}, &braidmatch::kPlover},
      {{TriggerDef::Logic{{1, 3}}}, &braidmatch::kPlover},
      {{TriggerDef::Steps{seq}}, &braidmatch::kCurlew},
  };
  for (auto _ : state)
    for (const auto& [def, profile] : defs) benchmark::DoNotOptimize(braidmatch::compile(def, *profile));
  // An item is one definition, not one pass over the table: four items per iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(defs)));
}
BENCHMARK(CompileReferenceTriggers);

}  // namespace

BENCHMARK_MAIN();
