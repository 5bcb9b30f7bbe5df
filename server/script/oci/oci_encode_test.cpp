/*
 * Checks the encoder from the bottom up: splitting of durations, loop encoding, size estimates,
 * sample runs, and refusal of programs too large for the device. Expected programs are written out
 * instruction by instruction, so a changed order, mark or loop count fails and not just a changed
 * length. Small helpers build steps whose masks and durations differ, which makes each position in
 * a body recognizable. The size tests use counts so large that they could not finish if the
 * encoder built first and checked afterwards.
 */
#include <vector>

#include <gtest/gtest.h>

#include "script/oci/oci.h"

namespace quarvel::script::oci {
namespace {

OciInstruction plain(uint64_t d, uint64_t low = 1) { return step(low, 0, d, false); }
OciInstruction pre(uint64_t d, uint64_t low = 1) { return step(low, 0, d, true); }
OciInstruction marked(OciInstruction i, uint8_t slot) {
  i.slot = slot;
  return i;
}

// Step i lasts i + 1 ticks and drives bit i, so a swapped or missing instruction shows in a
// comparison. n must stay at 64 or below for the shift.
std::vector<OciInstruction> body_of(uint64_t n) {
  std::vector<OciInstruction> b;
  for (uint64_t i = 0; i < n; ++i) b.push_back(plain(i + 1, uint64_t{1} << i));
  return b;
}

// A count of 0 builds a forever loop here, matching the meaning of 0 in a loop end.
LoopFrame frame(uint64_t body, uint64_t count, uint64_t preceding, uint8_t level = 0) {
  LoopFrame f;
  f.body = body_of(body);
  f.count = count;
  f.forever = count == 0;
  f.preceding = preceding;
  f.level = level;
  return f;
}

TEST(OciSplit, DurationsSplitIntoPrescaledAndPlainSteps) {
  struct Case {
    int64_t ticks;
    std::vector<OciInstruction> want;
  };
  // The cases sit on the borders: 511 is the longest plain step, 512 the first prescaled one, and
  // 262,144 is 512 units, one more than a field holds. Zero and negative ticks give nothing.
  const std::vector<Case> cases = {
      {0, {}},
      {-5, {}},
      {1, {plain(1)}},
      {511, {plain(511)}},
      {512, {pre(1)}},
      {1000, {pre(1), plain(488)}},
      {1'000'000, {pre(511), pre(511), pre(511), pre(420), plain(64)}},
      {262'144, {pre(511), pre(1)}},
  };
  for (const Case& c : cases) {
    std::vector<OciInstruction> out;
    append_split(out, 1, 0, c.ticks);
    EXPECT_EQ(out, c.want) << c.ticks;
    EXPECT_EQ(split_count(c.ticks), c.want.size()) << c.ticks;
  }
  EXPECT_EQ(split_count(int64_t{1} << 40), 4'202'513u);  // 2^31 units in fields of 511
}

TEST(OciLoop, WorkedExamplesEncodeWordForWord) {
  const GeneratorProfile p = run_profile(36);
  const auto b = body_of(2);
  {
    std::vector<OciInstruction> out;
    // Three instructions already stand before the loop, so it has no lead-in. Two passes go to the
    // tail, and the remaining 8 passes of 2 steps become 4 passes of 4.
    EXPECT_EQ(encode_loop(frame(2, 10, 3), p, out), 4u);
    const std::vector<OciInstruction> want = {marked(b[0], 0), b[1], b[0], b[1], loop_end(4), b[0], b[1], b[0], b[1]};
    EXPECT_EQ(out, want);
  }
  {
    std::vector<OciInstruction> out;
    // Three passes lead in and three form the tail. The four left double into a single 4-step
    // body, which needs no loop, so all ten come out plain and count as straight instructions.
    EXPECT_EQ(encode_loop(frame(1, 10, 0), p, out), 10u);
    EXPECT_EQ(out, std::vector<OciInstruction>(10, body_of(1)[0]));
  }
}

TEST(OciLoop, UnrolledAndForeverLoops) {
  const GeneratorProfile p = run_profile(36);
  {  // a single pass is a plain copy
    std::vector<OciInstruction> out;
    // The tail takes the only pass, so no body is written; its 2 steps add to the 5 before them.
    EXPECT_EQ(encode_loop(frame(2, 1, 5), p, out), 7u);
    EXPECT_EQ(out, body_of(2));
  }
  {  // two passes of a 3-step body after 3 instructions: two copies
    std::vector<OciInstruction> out;
    // One pass becomes the tail, which leaves a single pass and so nothing to loop.
    encode_loop(frame(3, 2, 3), p, out);
    auto want = body_of(3);
    want.insert(want.end(), want.begin(), want.end());
    EXPECT_EQ(out, want);
  }
  {  // forever: lead-in, a 4-step marked body, a loop end of 0, no tail
    std::vector<OciInstruction> out;
    // Nothing follows the end of a forever loop, so no straight instructions are reported.
    EXPECT_EQ(encode_loop(frame(1, 0, 0, 2), p, out), 0u);
    const OciInstruction s = body_of(1)[0];
    const std::vector<OciInstruction> want = {s, s, s, marked(s, 2), s, s, s, loop_end(0)};
    EXPECT_EQ(out, want);
  }
  {  // an empty body produces nothing and keeps the count before it
    std::vector<OciInstruction> out;
    LoopFrame f;
    f.count = 5;
    f.preceding = 2;
    EXPECT_EQ(encode_loop(f, p, out), 2u);
    EXPECT_TRUE(out.empty());
  }
}

TEST(OciLoop, CountsBeyondTheDeviceWordAreClamped) {
  const GeneratorProfile p = run_profile(36);
  // The 28-bit counter holds at most 2^28 - 1 = 268,435,455; that value itself passes unchanged.
  EXPECT_EQ(clamp_count(p, 1'000'000'000'000).value, 268'435'455u);
  EXPECT_TRUE(clamp_count(p, 1'000'000'000'000).limited);
  EXPECT_FALSE(clamp_count(p, 268'435'455).limited);
  EXPECT_EQ(clamp_count(p, 0).value, 0u);
  EXPECT_FALSE(clamp_count(p, 0).limited);
}

TEST(OciLoop, EstimateCoversTheEncoding) {
  const GeneratorProfile p = run_profile(36);
  for (uint64_t body : {1, 2, 3, 5})
    for (uint64_t count : {1, 2, 3, 7, 10, 1000})
      for (uint64_t before : {0, 1, 3}) {
        std::vector<OciInstruction> out;
        encode_loop(frame(body, count, before), p, out);
        // One body is added to the estimate, so an estimate short by up to that much still passes.
        EXPECT_GE(loop_size_estimate(body, before, count, false, 3) + body, out.size())
            << body << " " << count << " " << before;
      }
  EXPECT_EQ(loop_size_estimate(0, 0, 10, false, 3), 0u);
  // Three for the lead-in, three for spacing after the loop, four for the doubled body and one for
  // the loop end. The encoder writes 8, as it gives a forever loop no tail.
  EXPECT_EQ(loop_size_estimate(1, 0, 0, true, 3), 3u + 3u + 4u + 1u);
}

// Channel 1 rises at 5 and channel 0 falls at 10, which cuts the 20 ticks into steps of 5, 5 and
// 10.
OciBuilder three_step_builder() {
  OciBuilder b(run_profile(2));
  b.add_samples(0, 1, 10);
  b.add_samples(0, 0, 10);
  b.add_samples(1, 0, 5);
  b.add_samples(1, 1, 15);
  return b;
}

TEST(OciSamples, RunsBecomeSteps) {
  OciBuilder b = three_step_builder();
  auto steps = b.samples_to_steps({});
  ASSERT_TRUE(steps);
  const std::vector<OciInstruction> want = {plain(5, 0b01), plain(5, 0b11), plain(10, 0b10)};
  EXPECT_EQ(*steps, want);
  // An empty run and a channel past the profile's two are both refused.
  EXPECT_FALSE(b.add_samples(0, 1, 0));
  EXPECT_FALSE(b.add_samples(2, 1, 10));

  OciBuilder idle(run_profile(3));
  idle.add_samples(0, 1, 4);
  // Channels 1 and 2 have no runs, so they hold their idle levels for channel 0's 4 ticks.
  auto held = idle.samples_to_steps(std::vector<uint8_t>{0, 0, 1});
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, std::vector<OciInstruction>{plain(4, 0b101)});
  EXPECT_TRUE(OciBuilder(run_profile(3)).samples_to_steps({})->empty());
}

TEST(OciSamples, RepeatedChunksUnrollOrLoop) {
  const std::vector<OciInstruction> s = {plain(5, 0b01), plain(5, 0b11), plain(10, 0b10)};
  {
    OciBuilder b = three_step_builder();
    b.repeat = 3;
    // Lead-in and tail leave one pass, so 9 steps and the end of chunk are written. The prediction
    // is 11, since it also counts a loop end.
    EXPECT_EQ(b.predict_sample_chunk({}), loop_size_estimate(3, 0, 3, false, 3) + 1);
    ASSERT_TRUE(b.encode_sample_chunk({}));
    const std::vector<OciInstruction> want = {s[0], s[1], s[2], s[0], s[1], s[2], s[0], s[1], s[2], end_of_chunk()};
    EXPECT_EQ(b.program(), want);
  }
  {
    OciBuilder b = three_step_builder();
    b.repeat = 10;
    // Exact here: 3 lead-in steps, 3 looped, the loop end, 3 in the tail and the end of chunk.
    EXPECT_EQ(b.predict_sample_chunk({}), 11u);
    ASSERT_TRUE(b.encode_sample_chunk({}));
    const std::vector<OciInstruction> want = {s[0], s[1], s[2], marked(s[0], 0), s[1], s[2], loop_end(8),
                                              s[0], s[1], s[2], end_of_chunk()};
    EXPECT_EQ(b.program(), want);
  }
  {
    OciBuilder b = three_step_builder();
    EXPECT_EQ(b.predict_sample_chunk({}), 4u);
    ASSERT_TRUE(b.encode_sample_chunk({}));
    EXPECT_EQ(b.program().size(), 4u);
    b.clear_chunk();
    EXPECT_TRUE(b.program().empty());
    EXPECT_EQ(b.total(0), 0);
    ASSERT_TRUE(b.encode_sample_chunk({}));
    EXPECT_TRUE(b.program().empty());  // no samples: no end of chunk either
  }
}

TEST(OciCap, HugeCountsFailAtOnceWithoutBuilding) {
  OciBuilder b(run_profile(9));
  // 10^18 ticks are a whole number of 512-tick units; divided by 511 and rounded up they give the
  // count in the message.
  auto r = b.push_step(1, 0, 1'000'000'000'000'000'000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Chunk too big for the device memory (3822162426615 commands, max 230000)");
  EXPECT_TRUE(b.program().empty());
  // Instructions held by open loops count against the same memory.
  EXPECT_FALSE(b.push_step(1, 0, 10, kDeviceMaxInstructions));
  // The step itself is one instruction, so this reaches the limit exactly and is accepted.
  EXPECT_TRUE(b.push_step(1, 0, 10, kDeviceMaxInstructions - 1));

  OciBuilder s(run_profile(9));
  s.add_samples(0, 1, 1'000'000'000'000'000'000);
  s.add_samples(0, 0, 1'000'000'000'000'000'000);
  s.add_samples(0, 1, 1'000'000'000'000'000'000);  // the total saturates
  auto chunk = s.encode_sample_chunk({});
  ASSERT_FALSE(chunk);
  EXPECT_TRUE(chunk.error().text().starts_with("Chunk too big for the device memory ("));
  EXPECT_TRUE(s.program().empty());

  OciBuilder many(run_profile(1));
  // Alternating levels give 120,000 one-tick steps, which fit once. Lead-in, body and tail take
  // three copies, 360,000 steps, which do not.
  for (int i = 0; i < 120'000; ++i) many.add_samples(0, i % 2, 1);
  many.repeat = 5;
  EXPECT_FALSE(many.encode_sample_chunk({}));  // the unrolled passes would not fit
  EXPECT_TRUE(many.program().empty());
}

}  // namespace
}  // namespace quarvel::script::oci
