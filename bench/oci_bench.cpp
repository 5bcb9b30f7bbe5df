/*
 * Times three parts of the oci code under the profile run_profile(36) gives: pushing steps into an
 * OciBuilder, wrapping instruction lists with encode_loop, and expanding a looping program through
 * a PreviewSink. The random inputs come from fixed seeds, so runs can be compared. The two
 * encoding benchmarks add up the instructions made over all iterations and report them as a rate,
 * while the preview reports plain time.
 */
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "script/oci/oci.h"

namespace oci = quarvel::script::oci;

// A long random step list: durations of 1 to 4000 ticks split as they come.
static void BM_EncodeRandomSteps(benchmark::State& state) {
  const auto profile = oci::run_profile(36);
  std::mt19937_64 rng(7);
  std::vector<std::pair<uint64_t, int64_t>> steps(50'000);
  for (auto& s : steps) s = {rng(), static_cast<int64_t>(rng() % 4000 + 1)};
  oci::OciBuilder builder(profile);
  size_t made = 0;
  for (auto _ : state) {
    // One builder serves every iteration, so it is cleared first; otherwise the size added below
    // would count earlier steps again.
    builder.clear_chunk();
    for (const auto& [mask, ticks] : steps) (void)builder.push_step(mask, 0, ticks);
    made += builder.program().size();
    benchmark::DoNotOptimize(builder.program().data());
  }
  state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeRandomSteps);

// Three nested loops, each level wrapping the loop below it with a few steps.
static void BM_EncodeNestedLoops(benchmark::State& state) {
  const auto profile = oci::run_profile(36);
  size_t made = 0;
  for (auto _ : state) {
    std::vector<oci::OciInstruction> body;
    for (int i = 0; i < 200; ++i) oci::append_split(body, i, 0, 1 + i * 37);
    // The test reads level before the decrement, so the body sees 2, 1, 0 and the unsigned wrap
    // after 0 is never used. The innermost loop is level 2 with count 1002.
    for (uint8_t level = 3; level-- > 0;) {
      oci::LoopFrame frame;
      frame.body = std::move(body);
      frame.count = 1000 + level;
      frame.level = level;
      std::vector<oci::OciInstruction> out;
      for (int i = 0; i < 5; ++i) out.push_back(oci::step(i, 0, 3, false));
      oci::encode_loop(std::move(frame), profile, out);
      body = std::move(out);
    }
    made += body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeNestedLoops);

// Preview of 10^7 samples of 36 channels from a looping random pattern.
static void BM_Preview10M(benchmark::State& state) {
  const auto profile = oci::run_profile(36);
  std::mt19937_64 rng(11);
  oci::OciBuilder builder(profile);
  // The mask keeps the low 36 bits, one per channel; durations run from 4 to 63 ticks.
  for (int i = 0; i < 20'000; ++i) (void)builder.push_step(rng() & 0xFFFFFFFFF, 0, static_cast<int64_t>(rng() % 60 + 4));
  builder.program().front().slot = 0;
  builder.program().push_back(oci::loop_end(0));
  // Must stay last, after the loop end that closes the loop opened on the first instruction.
  builder.program().push_back(oci::end_of_chunk());
  const std::vector<uint8_t> io(36, 0);
  const std::vector<oci::GroupClock> clocks(4);
  for (auto _ : state) {
    oci::PreviewSink sink(profile, profile.clock_hz, 10'000'000);
    sink.append_chunk({builder.program(), io, {}, {}, clocks});
    benchmark::DoNotOptimize(sink.channels().data());
  }
}
BENCHMARK(BM_Preview10M)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
