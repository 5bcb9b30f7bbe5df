/*
 * Runs trigger definitions through the compiler and compares the resulting words, time bases and
 * refusal texts with expected values. Small builders make the definitions, and one helper unwraps
 * successful results. The expansion test calls to_steps and expand directly instead, so that
 * inserted steps can be seen before they are packed into bits. The tests share no mutable state,
 * so their order does not matter.
 */
#include "hw/trigger/braidmatch.h"

#include <gtest/gtest.h>

namespace quarvel::hw::braidmatch {
namespace {

using SC = StepCondition;
using Words = std::vector<uint64_t>;

TriggerDef edge(uint16_t ch, bool rising) { return {TriggerDef::Edge{ch, rising}}; }
TriggerDef pulse(uint16_t ch, bool high, std::optional<double> lo, std::optional<double> hi) {
  return {TriggerDef::Pulse{ch, high, lo, hi}};
}
TriggerDef steps(std::vector<TriggerStep> s) { return {TriggerDef::Steps{std::move(s)}}; }
TriggerStep step(std::vector<SC> cells, std::optional<double> t_min = {}, std::optional<double> t_max = {}) {
  return {std::move(cells), t_min, t_max};
}
// n has to equal the device's channel count, or compile refuses the step, and each listed index
// must be below n.
std::vector<SC> cells(size_t n, std::initializer_list<std::pair<size_t, SC>> set = {}) {
  std::vector<SC> c(n, SC::any);
  for (auto [i, v] : set) c[i] = v;
  return c;
}

// A refusal becomes a test failure showing its text; the empty program is returned then because a
// failed Result holds no value to dereference.
BraidProgram ok(const Result<BraidProgram, std::string>& r) {
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : BraidProgram{};
}

TEST(Braidmatch, NoneAndExtCompileToNothing) {
  for (const auto* p : {&kCurlew, &kHeron, &kEgret, &kPlover}) {
    // With no steps there is no time to fit, so the divider is 1, stored as 0, and ticks run at
    // the full clock.
    EXPECT_EQ(ok(compile({TriggerDef::None{}}, *p)), (BraidProgram{{}, 0, p->clock_hz}));
    EXPECT_EQ(ok(compile({TriggerDef::Ext{}}, *p)), (BraidProgram{{}, 0, p->clock_hz}));
  }
  EXPECT_EQ(ok(compile_for_osprey({TriggerDef::None{}}, kOsprey, 36, 18)), (BraidProgram{{}, 0, 250000000}));
}

TEST(Braidmatch, WordsOfTheReferenceExamples) {
  // A rise becomes two steps: channel 0 low with the level bit (31), then channel 0 high (bit 32).
  // 0x3FC00 in the upper 32 bits marks channels 1 to 8 as don't-care, and 0x30 says that neither
  // time limit applies.
  EXPECT_EQ(ok(compile(edge(0, true), kHeron)), (BraidProgram{{0x3FC0080000030, 0x3FC0100000030}, 0, 200000000}));
  // At 125 MHz, 1 us is 125 ticks and 2 us is 250. The last word, the step that ends the pulse,
  // holds 125 << 10 plus 250 << 21, which is 0x1F41F400, with both no-limit flags clear.
  EXPECT_EQ(ok(compile(pulse(2, true, 0.000001, 0.000002), kPlover)),
            (BraidProgram{{0x160080000030, 0x160400000030, 0x16001F41F400}, 0, 125000000}));
  // One step with the change bit (20) set; 0xA00 in the upper 32 bits leaves channels 0 and 2 as
  // don't-cares.
  EXPECT_EQ(ok(compile({TriggerDef::Logic{{1, 3}}}, kPlover)), (BraidProgram{{0xA0000100030}, 0, 125000000}));
  // One all-any step is allowed on the Osprey and matches at once.
  const auto any = ok(compile_for_osprey(steps({step(cells(18))}), kOsprey, 18, 0));
  ASSERT_EQ(any.words.size(), 1u);
  EXPECT_EQ(any.words[0], (uint64_t{0x3FFFF} << 45) | (1u << 26) | 0x3);
}

TEST(Braidmatch, TimeBase) {
  // Heron, longest time 0.1 s: the tick rate keeps 0.1 s inside nine bits.
  auto heron = ok(compile(steps({step(cells(9, {{0, SC::high}})), step(cells(9, {{0, SC::low}}), {}, 0.1)}), kHeron));
  // The divider is 39216, stored less one. 200 MHz / 39216 is 5099.96, cut to 5099, and 0.1 s is
  // then about 510 ticks, just under the field's largest value, 511.
  EXPECT_EQ(heron.prescaler, 39215u);
  EXPECT_EQ(heron.tick_hz, 5099u);
  EXPECT_EQ((heron.words[1] >> 21) & 0x1FF, 510u);

  // Curlew, 1 s: the divider is clamped and the time field saturates.
  auto curlew = ok(compile(steps({step(cells(4, {{0, SC::high}})), step(cells(4, {{0, SC::low}}), {}, 1.0)}), kCurlew));
  EXPECT_EQ(curlew.prescaler, 65534u);
  // 100 MHz / 65535 is 1525.9, cut to 1525. One second would need 1525 ticks, so the field stops
  // at 511, with the no-maximum flag clear.
  EXPECT_EQ(curlew.tick_hz, 1525u);
  EXPECT_EQ((curlew.words[1] >> 21) & 0x1FF, 511u);
  EXPECT_EQ(curlew.words[1] & (1u << 5), 0u);
}

TEST(Braidmatch, Refusals) {
  struct Case {
    TriggerDef def;
    std::string text;
  };
  // Channels count from 0, so 9 is the first one refused, while steps in the texts count from 1.
  // Of several bad channels the first listed is named: 40, not 50.
  const Case cases[] = {
      {edge(9, true), "trigger channel 9 out of range (device has 9)"},
      {pulse(12, false, {}, {}), "trigger channel 12 out of range (device has 9)"},
      {{TriggerDef::Logic{{}}}, "logic trigger needs at least one channel"},
      {{TriggerDef::Logic{{2, 40, 50}}}, "trigger channel 40 out of range (device has 9)"},
      {pulse(2, true, 0.000002, 0.000001), "pulse min width must be shorter than max width"},
      {pulse(2, true, 0.000001, 0.000001), "pulse min width must be shorter than max width"},
      {steps({}), "multistep trigger needs at least one step"},
      {steps({step(cells(8, {{0, SC::high}}))}), "step 1 has 8 cells, device has 9 channels"},
      {steps({step(cells(9, {{0, SC::high}})), step(cells(9, {{0, SC::rise}, {3, SC::fall}}))}),
       "step 2 has more than one edge"},
      {steps({step(cells(9))}), "step 1 is empty"},
      {steps({step(cells(9, {{0, SC::high}})), step(cells(9, {{1, SC::low}}), 5.0, 1.0)}),
       "step 2: T min must be < T max"},
  };
  for (const auto& c : cases) {
    auto r = compile(c.def, kHeron);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

TEST(Braidmatch, AcceptedNearTheRefusals) {
  // A pulse with one width: the other flag stays set.
  auto one = ok(compile(pulse(2, true, 0.000001, {}), kPlover));
  ASSERT_EQ(one.words.size(), 3u);
  EXPECT_EQ(one.words[2] & 0x30, 0x20u);
  // The first step's times are ignored.
  auto first = ok(compile(steps({step(cells(9, {{1, SC::low}}), 5.0, 1.0)}), kHeron));
  // A minimum of 5.0 over a maximum of 1.0 would be refused on step 2; here both no-limit flags
  // stay set and the clock is not divided.
  EXPECT_EQ(first.words[0] & 0x30, 0x30u);
  EXPECT_EQ(first.tick_hz, 200000000u);
}

TEST(Braidmatch, SequenceLengthLimit) {
  // Level steps expand one to one, even identical ones, so 128 go in and 128 words come out.
  std::vector<TriggerStep> s(128, step(cells(9, {{0, SC::high}})));
  EXPECT_EQ(ok(compile(steps(s), kHeron)).words.size(), 128u);
  s.push_back(step(cells(9, {{0, SC::high}})));
  auto r = compile(steps(s), kHeron);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "trigger sequence too long (129 steps after expansion, max 128)");
}

// Takes the compiler's Condition codes, where high is 1 and low is 2; StepCondition numbers them
// the other way round, so the two must not be mixed.
std::vector<uint8_t> cond(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  std::vector<uint8_t> c(n, any);
  for (auto [i, v] : set) c[i] = v;
  return c;
}

TEST(Braidmatch, ExpansionOfEdges) {
  // Two rises on one channel: low, high, separating low, high.
  auto two = to_steps(steps({step(cells(2, {{0, SC::rise}})), step(cells(2, {{0, SC::rise}}))}), 2, false);
  ASSERT_TRUE(two);
  auto e = expand(*two);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].conditions, cond(2, {{0, low}}));
  EXPECT_TRUE(e[0].level);
  EXPECT_EQ(e[1].conditions, cond(2, {{0, high}}));
  EXPECT_FALSE(e[1].level);
  EXPECT_EQ(e[2].conditions, cond(2, {{0, low}}));
  EXPECT_TRUE(e[2].separator);
  EXPECT_EQ(e[3].conditions, cond(2, {{0, high}}));
  EXPECT_FALSE(e[3].separator);

  // Rise with a level elsewhere, first: before, after, combined.
  auto mixed = expand(*to_steps(steps({step(cells(2, {{0, SC::rise}, {1, SC::high}}))}), 2, false));
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0].conditions, cond(2, {{0, low}}));
  EXPECT_EQ(mixed[1].conditions, cond(2, {{0, high}}));
  EXPECT_EQ(mixed[2].conditions, cond(2, {{0, high}, {1, high}}));
  EXPECT_TRUE(mixed[2].level && mixed[2].no_t_min && mixed[2].no_t_max);

  // A rise after a high level needs a before-step; after a low level not.
  auto after_high = expand(*to_steps(steps({step(cells(1, {{0, SC::high}})), step(cells(1, {{0, SC::rise}}))}), 1, false));
  EXPECT_EQ(after_high.size(), 3u);
  EXPECT_EQ(after_high[1].conditions, cond(1, {{0, low}}));
  auto after_low = expand(*to_steps(steps({step(cells(1, {{0, SC::low}})), step(cells(1, {{0, SC::rise}}))}), 1, false));
  EXPECT_EQ(after_low.size(), 2u);
}

TEST(Braidmatch, OspreyWindowSeesOnlyItsGroup) {
  // An edge on channel 20 of a 36-channel device: group 1 sees it at 2, group
  // 0 sees only don't-cares (and so a level step).
  auto g1 = ok(compile_for_osprey(edge(20, false), kOsprey, 36, 18));
  // Channel 20 less the window's start, 18, is bit 2 of the group's fields.
  ASSERT_EQ(g1.words.size(), 2u);
  EXPECT_EQ((g1.words[0] >> 27) & 0x3FFFF, 1u << 2);  // high before the fall
  EXPECT_EQ((g1.words[1] >> 27) & 0x3FFFF, 0u);
  EXPECT_EQ((g1.words[0] >> 45) & 0x3FFFF, 0x3FFFFu & ~(1u << 2));
  auto g0 = ok(compile_for_osprey(edge(20, false), kOsprey, 36, 0));
  EXPECT_EQ((g0.words[1] >> 45) & 0x3FFFF, 0x3FFFFu);
  EXPECT_NE(g0.words[1] & (1u << 26), 0u);
  auto r = compile_for_osprey(edge(36, true), kOsprey, 36, 18);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "trigger channel 36 out of range (device has 36)");
}

}  // namespace
}  // namespace quarvel::hw::braidmatch
