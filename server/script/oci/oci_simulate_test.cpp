/*
 * Checks the software player on nested loops, clocks, float channels, chained chunks, endless
 * programs and rounding. Most cases pick a sample rate equal to the clock or a simple fraction of
 * it, so expected positions can be counted by hand from the step durations. The sink tests append
 * whole chunks and look at both the filled length and the transitions, since an error in carrying
 * time over would show in either.
 */
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "script/oci/oci.h"

namespace quarvel::script::oci {
namespace {

using T = std::vector<Transition>;

// Marks the instruction at which the loop of that slot begins.
OciInstruction at_slot(OciInstruction i, uint8_t slot) {
  i.slot = slot;
  return i;
}

// The result holds views of both vectors, so they must outlive it; a temporary passed here would
// be gone before the simulation runs.
SimulateArgs args(const std::vector<OciInstruction>& program, const std::vector<uint8_t>& io, int64_t window,
                  uint64_t rate) {
  SimulateArgs a;
  a.program = program;
  a.io_types = io;
  a.window = window;
  a.sample_rate = rate;
  return a;
}

TEST(OciSimulate, NestedLoopsRepeatTheirWholeBodies) {
  const GeneratorProfile p = run_profile(9);
  const uint64_t clock = p.clock_hz;
  const std::vector<OciInstruction> program = {
      at_slot(step(0b001, 0, 1, false), 0), at_slot(step(0b010, 0, 1, false), 1),
      at_slot(step(0b100, 0, 1, false), 2), loop_end(2), loop_end(2), loop_end(2), end_of_chunk()};
  const std::vector<uint8_t> io(9, 0);
  // At a rate equal to the clock one tick is one sample. The outer body lasts 1 + 2 x 3 = 7 ticks,
  // which is why channel 0 rises again at 7.
  Simulation sim = simulate_chunk(p, args(program, io, 1000, clock));
  EXPECT_EQ(sim.played_ticks, 14u);  // 2 x (1 + 2 x (1 + 2 x 1))
  EXPECT_EQ(sim.channels[0], (T{{0, true}, {1, false}, {7, true}, {8, false}}));
  EXPECT_EQ(sim.channels[2].size(), 7u);  // high through each pair of inner passes, still high at the end
  EXPECT_TRUE(sim.channels[3].empty());
}

TEST(OciSimulate, ClocksFloatAndEmptyWindows) {
  const GeneratorProfile p = run_profile(18);
  std::vector<uint8_t> io(18, 0);
  io[17] = kFloat;
  const std::vector<GroupClock> clocks = {{true, 50}, {true, 50}};
  // 1000 ticks at 100 samples per second are less than one sample, so the program ends at position
  // 0 while the clock still fills all 7 samples.
  const std::vector<OciInstruction> program = {step(0b1, 0, 1000, false), end_of_chunk()};
  SimulateArgs a = args(program, io, 7, 100);
  a.clocks = clocks;
  Simulation sim = simulate_chunk(p, a);
  // 50 Hz at 100 samples/s is a period of 2.
  EXPECT_EQ(sim.channels[8], (T{{0, false}, {1, true}, {2, false}, {3, true}, {4, false}, {5, true}, {6, false}}));
  EXPECT_TRUE(sim.channels[17].empty());  // a float clock channel is not played
  EXPECT_EQ(sim.channels[0], (T{{0, true}}));

  // The clock is still enabled here, so this also shows that an empty window stops clock output.
  a.window = 0;
  Simulation none = simulate_chunk(p, a);
  for (const auto& list : none.channels) EXPECT_TRUE(list.empty());
}

TEST(OciPreview, ShortStepsKeepTheirPlaceInTime) {
  // 1000 one-tick steps at a tenth of the clock: ten steps per sample.
  const GeneratorProfile p = run_profile(9);
  std::vector<OciInstruction> program;
  // The level flips every ten steps, which is once per sample, so a chunk covers 100 samples with
  // one transition in each.
  for (int i = 0; i < 1000; ++i) program.push_back(step((i / 10) % 2 == 0 ? 1 : 0, 0, 1, false));
  program.push_back(end_of_chunk());
  const std::vector<uint8_t> io(9, 0);
  const std::vector<GroupClock> clocks;
  // The window is far larger than both chunks, so the filled length comes from the ticks played
  // and not from the limit.
  PreviewSink sink(p, p.clock_hz / 10, 1'000'000);
  ChunkView view{program, io, {}, {}, clocks};
  sink.append_chunk(view);
  sink.append_chunk(view);
  EXPECT_EQ(sink.filled(), 200);
  const auto& ch = sink.channels()[0];
  ASSERT_EQ(ch.size(), 200u);
  EXPECT_EQ(ch[1], (Transition{1, false}));
  EXPECT_EQ(ch[99], (Transition{99, false}));
  EXPECT_EQ(ch[100], (Transition{100, true}));  // the second chunk starts where the first ended
}

TEST(OciPreview, ForeverLoopFillsTheWindowAndAbortStopsIt) {
  const GeneratorProfile p = run_profile(9);
  const std::vector<OciInstruction> program = {step(1, 0, 5, false), step(0, 0, 5, false),
                                               at_slot(step(1, 0, 5, false), 0), step(0, 0, 5, false),
                                               loop_end(0), end_of_chunk()};
  const std::vector<uint8_t> io(9, 0);
  const std::vector<GroupClock> clocks;
  ChunkView view{program, io, {}, {}, clocks};
  PreviewSink sink(p, p.clock_hz, 1000);
  sink.append_chunk(view);
  // The program itself has no end, so playing stops at the window. A change every 5 samples gives
  // 1000 / 5 = 200 transitions.
  EXPECT_EQ(sink.filled(), 1000);
  EXPECT_EQ(sink.channels()[0].size(), 200u);

  std::atomic<bool> abort{true};
  PreviewSink stopped(p, p.clock_hz, int64_t{1} << 60);
  stopped.append_chunk(view, &abort);
  // The flag is first read at visit 4095. Fewer than 4096 steps of 5 ticks have played by then, at
  // most 20,475 samples, well below this bound.
  EXPECT_LT(stopped.filled(), 100'000);
}

TEST(OciPreview, TicksToSamplesSaturates) {
  // 125 ticks are a thousandth of a sample at this rate and truncate to 0; a thousand times as
  // many make exactly one.
  EXPECT_EQ(ticks_to_samples(125, 1000, 125'000'000), 0);
  EXPECT_EQ(ticks_to_samples(125'000, 1000, 125'000'000), 1);
  // With a clock of 1 the product is not reduced, so it goes far past the signed range and stops
  // at its maximum.
  EXPECT_EQ(ticks_to_samples(UINT64_MAX, UINT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(min_clock_frequency(run_profile(36)), 7u);
}

}  // namespace
}  // namespace quarvel::script::oci
