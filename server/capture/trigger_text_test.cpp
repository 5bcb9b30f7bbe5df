/*
 * Checks the exact wording of trigger descriptions. One request is changed step by step and its
 * whole line compared, then a table runs single definitions through describe_trigger_def. Every
 * case names channels through ch_name.
 */
#include "capture/trigger_text.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

using D = TriggerDefDesc;

// Channel numbers count from zero but are shown from one, so 9 becomes CH10.
std::string ch_name(uint32_t n) { return "CH" + std::to_string(n + 1); }

TEST(TriggerText, Descriptions) {
  TriggerRequest r;
  EXPECT_EQ(describe_trigger(r, ch_name), "none (immediate)");
  r.trig_a.kind = D::Edge{0, "rising"};
  r.sequence = "a_then_b";
  r.position = 0.125f;
  // 0.125 is exactly 12.5 percent, so 13 shows that halves round up; rounding to even would give
  // 12.
  EXPECT_EQ(describe_trigger(r, ch_name), "A=edge CH1 rising B=none seq=a_then_b pos=13%");
  r.position = 2.5f;
  r.trig_b.kind = D::Ext{"falling", "50ohm"};
  // Positions above 1 are not clamped: 2.5 gives 250%.
  EXPECT_EQ(describe_trigger(r, ch_name), "A=edge CH1 rising B=ext falling 50ohm seq=a_then_b pos=250%");
  r.position = 0.1f;
  // Seven characters is the length of "pos=10%".
  EXPECT_EQ(describe_trigger(r, ch_name).substr(describe_trigger(r, ch_name).size() - 7), "pos=10%");
  // In f32 the product is exactly 14.5; in f64 it is just below, giving 14.
  r.position = 0.145f;
  EXPECT_EQ(describe_trigger(r, ch_name).substr(describe_trigger(r, ch_name).size() - 7), "pos=15%");

  struct Case {
    TriggerDefDesc desc;
    const char* want;
  };
  // The reals sit around the format's limits: 0.0001 stays decimal, while 1.5e-5 and 1e16 take the
  // exponent form.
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
