/*
 * Checks how a trigger request becomes the internal definition, how time constraints are trimmed
 * from it, and how it reads in the capture description. The first and last tests walk tables with
 * EXPECT checks, so a failing row does not hide the rows after it. The other checks change one
 * request step by step, so the order of their statements matters.
 */
#include "workspace/trigger_setup.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

using D = TriggerDefDesc;
using T = TriggerDef;

std::string ch_name(uint32_t n) { return "CH" + std::to_string(n + 1); }

TEST(TriggerSetup, ConversionTable) {
  struct Case {
    TriggerDefDesc desc;
    TriggerDef want;
  };
  // Text matching is exact: "falling" gives false, while "Falling" and "both" come out as true.
  // The Steps row fixes the cell codes: "0", "1", "rise" and "fall" become 1 to 4, "X" and the
  // empty cell both 0.
  const Case cases[] = {
      {{D::None{}}, {T::None{}}},
      {{D::Edge{3, "falling"}}, {T::Edge{3, false}}},
      {{D::Edge{3, "Falling"}}, {T::Edge{3, true}}},
      {{D::Edge{3, "both"}}, {T::Edge{3, true}}},
      {{D::Logic{{1, 7}}}, {T::Logic{{1, 7}}}},
      {{D::Pulse{2, "low", 1e-6, std::nullopt}}, {T::Pulse{2, false, 1e-6, std::nullopt}}},
      {{D::Pulse{2, "high", std::nullopt, 2.0}}, {T::Pulse{2, true, std::nullopt, 2.0}}},
      {{D::Steps{{{{"0", "1", "rise", "fall", "X", ""}, 1.0, std::nullopt}}}},
       {T::Steps{{TriggerStep{{1, 2, 3, 4, 0, 0}, 1.0, std::nullopt}}}}},
      {{D::Ext{"falling", "50ohm"}}, {T::Ext{false, true}}},
      {{D::Ext{"rising", "1Mohm"}}, {T::Ext{true, false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(trigger_def_from_desc(c.desc), c.want);

  struct Seq {
    const char* text;
    uint8_t code;
  };
  // Text that is not one of the three known sequences, wrong case included, gives code 0 instead
  // of an error.
  for (auto [text, code] : {Seq{"a_then_b", 1}, Seq{"b_then_a", 2}, Seq{"a_and_b", 3}, Seq{"A_THEN_B", 0},
                            Seq{"", 0}, Seq{"either", 0}}) {
    TriggerRequest r;
    r.sequence = text;
    EXPECT_EQ(trigger_def_from_request(r).combination, code) << text;
  }
}

TEST(TriggerSetup, StateModeTrimming) {
  TriggerRequest r;
  r.trig_a.kind = D::Edge{0, "rising"};
  r.trig_b.kind = D::Logic{{1}};
  auto s = trigger_def_from_request(r);
  EXPECT_FALSE(trim_state_mode(s));
  r.trig_a.kind = D::Pulse{0, "high", std::nullopt, std::nullopt};
  s = trigger_def_from_request(r);
  // A pulse without limits counts as unconstrained: the result tells whether a limit was there,
  // not whether a pulse is.
  EXPECT_FALSE(trim_state_mode(s));
  // The one limit sits in the second step of trigger B, so a true result needs both triggers and
  // the later steps to be looked at.
  r.trig_b.kind = D::Steps{{{{"1"}, std::nullopt, std::nullopt}, {{"0"}, std::nullopt, 5e-3}}};
  s = trigger_def_from_request(r);
  EXPECT_TRUE(trim_state_mode(s));
  EXPECT_FALSE(std::get<T::Steps>(s.b.kind).steps[1].t_max);
  r.trig_a.kind = D::Pulse{0, "high", 1e-3, std::nullopt};
  s = trigger_def_from_request(r);
  // Trimming changed s, not r, so B still brings its 5 ms limit along; the check on A's pulse
  // shows that both sides are trimmed in one call.
  EXPECT_TRUE(trim_state_mode(s));
  EXPECT_FALSE(std::get<T::Pulse>(s.a.kind).min_width);
}

TEST(TriggerSetup, Descriptions) {
  TriggerRequest r;
  EXPECT_EQ(describe_trigger(r, ch_name), "none (immediate)");
  r.trig_a.kind = D::Edge{0, "rising"};
  r.sequence = "a_then_b";
  r.position = 0.125f;
  // 0.125 is exact in binary, so 12.5 is a true tie and must round up to 13, not to the even 12.
  EXPECT_EQ(describe_trigger(r, ch_name), "A=edge CH1 rising B=none seq=a_then_b pos=13%");
  r.position = 2.5f;
  r.trig_b.kind = D::Ext{"falling", "50ohm"};
  // A position above 1 is written as it is, not cut to 100%.
  EXPECT_EQ(describe_trigger(r, ch_name), "A=edge CH1 rising B=ext falling 50ohm seq=a_then_b pos=250%");
  r.position = 0.1f;
  EXPECT_EQ(describe_trigger(r, ch_name).substr(describe_trigger(r, ch_name).size() - 7), "pos=10%");
  // In f32 the product is exactly 14.5; in f64 it is just below, giving 14.
  r.position = 0.145f;
  EXPECT_EQ(describe_trigger(r, ch_name).substr(describe_trigger(r, ch_name).size() - 7), "pos=15%");

  struct Case {
    TriggerDefDesc desc;
    const char* want;
  };
  // Absent limits read None, present ones Some(...) in the debug_real form: 0.0001 is just large
  // enough to stay plain. An edge's text is copied through unchanged.
  const Case cases[] = {
      {{D::None{}}, "none"},
      {{D::Logic{{0, 2}}}, "logic change [CH1, CH3]"},
      {{D::Logic{{}}}, "logic change []"},
      {{D::Pulse{1, "low", 1e-6, 2.0}}, "pulse CH2 low (min=Some(1e-6) max=Some(2.0))"},
      {{D::Pulse{1, "high", std::nullopt, 0.0001}}, "pulse CH2 high (min=None max=Some(0.0001))"},
      {{D::Pulse{1, "high", 1.5e-5, 1e16}}, "pulse CH2 high (min=Some(1.5e-5) max=Some(1e16))"},
      {{D::Pulse{1, "high", 0.25, 123456.0}}, "pulse CH2 high (min=Some(0.25) max=Some(123456.0))"},
      {{D::Steps{{{}, {}, {}}}}, "3-step sequence"},
      {{D::Edge{9, "Falling"}}, "edge CH10 Falling"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_trigger_def(c.desc, ch_name), c.want);
}

}  // namespace
}  // namespace quarvel
