// The catalogue's signal builder and pattern generator against the exact
// samples they must produce, and the settings their forms refuse.
#include <cmath>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/builder/builder_engine.h"
#include "script/catalogue_tests/catalogue_support.h"
#include "script/pattern/pattern_run.h"

namespace quarvel::script::catalogue_test::generators {
namespace {

using ::testing::ElementsAreArray;

// Edges of a line given sample by sample over [0, n), as the builders give
// them: changes from an initial low.
std::vector<Edge> edges_of(const std::function<bool(int64_t)>& level, int64_t n) {
  // The walk starts from low, so a line that is high at sample 0 gets an edge at 0 and a line that
  // stays low gets none. Nothing is added at n, so a pulse still high there leaves its rising edge
  // as the last entry.
  std::vector<Edge> out;
  bool l = false;
  for (int64_t s = 0; s < n; ++s)
    if (level(s) != l) out.push_back({s, l = !l});
  return out;
}

// Halves go up, as with JavaScript's Math.round: 25 % of a 10-sample period is 2.5 samples, which
// becomes 3 high samples.
double js_round(double x) { return std::floor(x + 0.5); }

// --- Signal builder ---------------------------------------------------------

struct BuildCase {
  const char* name;
  uint64_t rate;
  int64_t samples;
  std::vector<Value> values;
  double period;  // samples; 0: constant
  double duty;
};

// Rising edge k at round(k * period), its falling edge at round(k * period +
// duty * period).
bool pwm_level(int64_t s, double period, double duty) {
  // k is one past the period that plain division gives, because rounding can pull a rising edge
  // forward. With a period of 3.33 samples, sample 3 divides into period 0, yet pulse 1 rises at
  // round(3.33) = 3, so pulse 1 has to be tested as well.
  const int64_t k = static_cast<int64_t>(std::floor(s / period)) + 1;
  // Starting one period back also catches a falling edge that was rounded to a later sample; the
  // clamp keeps a pulse before sample 0 from being considered.
  for (int64_t j = std::max<int64_t>(0, k - 2); j <= k; ++j) {
    const double rise = js_round(j * period), fall = js_round(j * period + duty * period);
    if (s >= rise && s < fall) return true;
  }
  return false;
}

TEST(ClockPwmBuilder, BuildsTheExactSamples) {
  // The expected period stays unrounded, so errors cannot add up over the cycles. In the case with
  // 95 samples, pulse 9 rises at 90 and would fall at 95, one past the last sample, so the
  // expected edges end on a rise.
  const BuildCase cases[] = {
      {"clock of a whole period", 1'000'000, 100, {{"ch", "2"}, {"freq", "100", "k"}}, 10, 0.5},
      {"PWM of a whole period, the high part rounded", 1'000'000, 100,
       {{"ch", "2"}, {"kind", "1"}, {"freq", "100", "k"}, {"duty", "25"}}, 10, 0.25},
      {"clock of a fractional period: edges on the nearest sample", 1'000'000, 200,
       {{"ch", "2"}, {"freq", "300", "k"}}, 1e6 / 300e3, 0.5},
      {"PWM of a fractional period, duty with a comma", 10'000'000, 500,
       {{"ch", "2"}, {"kind", "1"}, {"freq", "1.3", "M"}, {"duty", "30,5"}}, 10e6 / 1.3e6, 0.305},
      {"the last cycle cut by the memory's end", 1'000'000, 95, {{"ch", "2"}, {"freq", "100", "k"}}, 10, 0.5},
      {"duty 0 %: low throughout", 1'000'000, 50,
       {{"ch", "2"}, {"kind", "1"}, {"freq", "100", "k"}, {"duty", "0"}}, 0, 0},
      {"duty 100 %: high throughout", 1'000'000, 50,
       {{"ch", "2"}, {"kind", "1"}, {"freq", "100", "k"}, {"duty", "100"}}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuilderRun run;
    run.source = script("clock_pwm.js");
    run.context.channel_count = 4;
    run.context.sample_rate = c.rate;
    run.samples = c.samples;
    run.signal_builder = true;
    auto f = fill(run.source, GuiKind::signal_builder, run.context, c.values);
    ASSERT_EQ(f.refusal, "");
    // The builder gets the whole item list of the filled form, so a field that a case does not set
    // comes from the form itself.
    run.values = f.items;
    auto out = run_builder_script(run);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->channels.size(), 4u);
    for (size_t ch : {0u, 1u, 3u}) EXPECT_FALSE(out->channels[ch].has_value()) << ch;
    // The driven channel must be present even at duty 0 %, where its edge list is empty; that
    // tells a channel driven low from one that was not built.
    ASSERT_TRUE(out->channels[2].has_value());
    std::function<bool(int64_t)> level = [&](int64_t s) { return pwm_level(s, c.period, c.duty); };
    // A period of 0 would be a divisor in pwm_level, so the constant cases swap in a level that
    // depends on the duty alone.
    if (c.period == 0) level = [&](int64_t) { return c.duty >= 1; };
    EXPECT_THAT(*out->channels[2], ElementsAreArray(edges_of(level, c.samples)));
    EXPECT_THAT(out->lines, ::testing::IsEmpty());
  }
}

// Each refusal is checked twice: as the form shows it, and as the error of a run started with the
// refused settings. At 1 MHz the limit is 500 kHz, and 5 % of a 4-sample period is 0.2 samples,
// which would round to no pulse at all.
TEST(ClockPwmBuilder, FormRefusesWhatTheSampleRateCannotGive) {
  const std::pair<std::vector<Value>, std::string> cases[] = {
      {{{"freq", "600", "k"}}, "The frequency must be at most half the generator's sample rate (500 kHz)."},
      {{{"kind", "1"}, {"freq", "250", "k"}, {"duty", "5"}},
       "At 250 kHz a period is only 4 samples: a duty cycle of 5 % does not fit; choose one nearer 50 %."},
      {{{"kind", "1"}, {"duty", "half"}}, "The duty cycle must be a number from 0 to 100 %."},
      {{{"kind", "1"}, {"duty", "120"}}, "The duty cycle must be a number from 0 to 100 %."},
      {{{"freq", "0", ""}}, "The frequency must be above 0 Hz."},
  };
  ScriptContext ctx;
  ctx.channel_count = 4;
  ctx.sample_rate = 1'000'000;
  for (const auto& [values, refusal] : cases) {
    SCOPED_TRACE(refusal);
    EXPECT_EQ(fill(script("clock_pwm.js"), GuiKind::signal_builder, ctx, values).refusal, refusal);
    BuilderRun run;
    run.source = script("clock_pwm.js");
    run.context = ctx;
    run.samples = 100;
    run.signal_builder = true;
    // fill returns the items even when the form refuses them, which is what lets the refused
    // settings reach the builder here.
    run.values = fill(run.source, GuiKind::signal_builder, ctx, values).items;
    auto out = run_builder_script(run);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "configuration refused by the script: " + refusal);
  }
}

// --- Pattern generator ------------------------------------------------------

struct Sequence {
  int clock = -1;        // channel
  int counter = -1;      // first channel
  int bits = 0;
  // This is a view, so the text must outlive the case table; string literals do.
  std::string_view pattern;  // bits, first first (a literal)
  int pattern_ch = -1;
  int64_t period = 0;    // generator ticks
};

// The level of a channel at a tick, from the generator's description: each
// period starts low and rises in its middle; the counter and the pattern
// move on at its start.
bool sequence_level(const Sequence& q, int ch, int64_t tick) {
  // k counts whole periods since the start and selects the counter value and pattern bit; in is
  // the position inside the period and matters to the clock only.
  const int64_t k = tick / q.period, in = tick % q.period;
  // An odd period gives its extra tick to the low part: 5 ticks are 3 low and 2 high, while 42
  // ticks split evenly into 21 and 21.
  if (ch == q.clock) return in >= q.period - q.period / 2;
  // The lowest counter bit is on the first channel. In period 2 a 2-bit counter from channel 1 has
  // channel 1 low and channel 2 high.
  if (q.counter >= 0 && ch >= q.counter && ch < q.counter + q.bits) return (k >> (ch - q.counter)) & 1;
  if (ch == q.pattern_ch) return q.pattern[static_cast<size_t>(k % static_cast<int64_t>(q.pattern.size()))] == '1';
  return false;
}

struct PatternCase {
  const char* name;
  uint64_t rate;   // preview samples per second
  // Samples asked for; a sequence with a finite repeat count can end sooner, and then generated is
  // smaller.
  int64_t window;
  std::vector<Value> values;
  Sequence seq;
  int64_t generated;
  // Channel indices from 0, whereas the messages in logs number channels from 1.
  std::vector<int> driven;
  std::vector<std::string> logs;
};

TEST(ClockCounterPattern, PreviewsTheExactSamples) {
  const std::string idle = "[warn] Channel {} is not in an output-capable configuration.\n"
                           "Constructed signals on that channel will have no effect.";
  auto warn = [&](int ch) { return fmt::format(fmt::runtime(idle), ch); };
  // The form's cnt_bits is a list index, one less than the width. In the second case 8 counter
  // values of 20 ticks played twice are 320 ticks, or 160 samples at two ticks each. In the third,
  // 125 MHz / 3 MHz is 41.67 ticks, rounded to 42, hence the reported 2.97619 MHz.
  const std::vector<PatternCase> cases = {
      {"clock, 2-bit counter and a 3-bit pattern for ever", 125'000'000, 300,
       {{"freq", "12.5", "M"}, {"clk_ch", "0"}, {"cnt_ch", "1"}, {"cnt_bits", "1"}, {"pat_on", "true"},
        {"pat_ch", "3"}, {"pattern", "1 0_1"}},
       {0, 1, 2, "101", 3, 10}, 300, {0, 1, 2, 3}, {}},
      {"clock and 3-bit counter twice, previewed at half the generator's rate", 62'500'000, 400,
       {{"freq", "6.25", "M"}, {"clk_ch", "8"}, {"cnt_ch", "9"}, {"cnt_bits", "2"}, {"repeat", "2"}},
       {8, 9, 3, "", -1, 20}, 160, {8, 9, 10, 11},
       {warn(1), warn(2), warn(3), warn(4), warn(5), warn(6), warn(7), warn(8)}},
      {"a pattern alone at a frequency that is no whole number of ticks", 125'000'000, 2000,
       {{"freq", "3", "M"}, {"clk_on", "false"}, {"cnt_on", "false"}, {"pat_on", "true"}, {"pat_ch", "1"},
        {"pattern", "11001"}},
       {-1, -1, 0, "11001", 1, 42}, 2000, {1},
       {"[info] The clock runs at 2.97619 MHz, a whole number of generator ticks.", warn(1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PatternGeneratorRun run;
    run.source = script("clock_counter_pattern.js");
    run.context.channel_count = 36;
    run.context.sample_rate = c.rate;
    run.samples = c.window;
    auto f = fill(run.source, GuiKind::pattern_generator, run.context, c.values);
    ASSERT_EQ(f.refusal, "");
    run.settings = f.items;
    auto out = run_pattern(run);
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(out->generated, c.generated);
    EXPECT_THAT(out->logs, ElementsAreArray(c.logs));
    ASSERT_EQ(out->channels.size(), 36u);
    // The division must be exact: the rates used give 1 tick per sample at 125 MHz and 2 at 62.5
    // MHz.
    const int64_t ticks_per_sample = static_cast<int64_t>(125'000'000 / c.rate);
    for (int ch = 0; ch < 36; ++ch) {
      SCOPED_TRACE(ch);
      const bool driven = std::find(c.driven.begin(), c.driven.end(), ch) != c.driven.end();
      // An absent channel and one without edges are treated alike here, so an undriven channel may
      // be reported either way.
      std::vector<Edge> got = out->channels[ch] ? *out->channels[ch] : std::vector<Edge>{};
      if (!driven) {
        EXPECT_THAT(got, ::testing::IsEmpty());
        continue;
      }
      auto level = [&](int64_t s) { return sequence_level(c.seq, ch, s * ticks_per_sample); };
      // The comparison runs over the generated length, not the window, so an edge after the
      // sequence has ended would fail it.
      EXPECT_THAT(got, ElementsAreArray(edges_of(level, c.generated)));
    }
  }
}

// The last case sets a 16-bit counter against a 3-bit pattern: 65536 and 3 share no factor, so
// they line up again after 65536 * 3 = 196608 periods, at two instructions each.
TEST(ClockCounterPattern, FormRefusesWhatTheGeneratorCannotPlay) {
  const std::pair<std::vector<Value>, std::string> cases[] = {
      {{{"clk_ch", "1"}, {"cnt_ch", "1"}}, "Channel 2 is given to both the clock and the counter."},
      {{{"cnt_ch", "34"}}, "The counter needs channel 37, which this device lacks."},
      {{{"pat_on", "true"}, {"pattern", "10a1"}},
       "The bit pattern must hold 0 and 1 only (spaces and _ may separate them)."},
      {{{"clk_on", "false"}, {"cnt_on", "false"}}, "Choose at least one of the clock, the counter and the bit pattern."},
      {{{"freq", "100", "M"}}, "The clock frequency must be at most 62.5 MHz."},
      {{{"repeat", "-1"}}, "The repeat count must be a whole number from 0 to 268435455."},
      {{{"cnt_bits", "15"}, {"pat_on", "true"}, {"pat_ch", "20"}, {"pattern", "101"}},
       "The counter and the pattern repeat together only after 196608 clock periods, 393216 generator instructions; "
       "at most 57484 fit: use fewer counter bits or a pattern whose length divides the counter's."},
  };
  ScriptContext ctx;
  ctx.channel_count = 36;
  ctx.sample_rate = 125'000'000;
  for (const auto& [values, refusal] : cases) {
    SCOPED_TRACE(refusal);
    EXPECT_EQ(fill(script("clock_counter_pattern.js"), GuiKind::pattern_generator, ctx, values).refusal, refusal);
  }
}

}  // namespace
}  // namespace quarvel::script::catalogue_test::generators
