/*
 * Checks the conversion from page descriptions to internal triggers and the removal of time
 * limits. The conversions run from tables that pair an input with its expected value, including
 * misspelt and unknown words that must fall back to defaults. The trimming test changes one
 * request step by step and converts it again each time, because trimming alters the setup in
 * place.
 */
#include "hw/trigger/trigger_setup.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

using D = TriggerDefDesc;
using T = TriggerDef;
using C = StepCondition;

TEST(TriggerSetup, ConversionTable) {
  struct Case {
    TriggerDefDesc desc;
    TriggerDef want;
  };
  const Case cases[] = {
      {{D::None{}}, {T::None{}}},
      {{D::Edge{3, "falling"}}, {T::Edge{3, false}}},
      {{D::Edge{3, "Falling"}}, {T::Edge{3, true}}},
      {{D::Edge{3, "both"}}, {T::Edge{3, true}}},
      {{D::Logic{{1, 7}}}, {T::Logic{{1, 7}}}},
      {{D::Pulse{2, "low", 1e-6, std::nullopt}}, {T::Pulse{2, false, 1e-6, std::nullopt}}},
      {{D::Pulse{2, "high", std::nullopt, 2.0}}, {T::Pulse{2, true, std::nullopt, 2.0}}},
      {{D::Steps{{{{"0", "1", "rise", "fall", "X", ""}, 1.0, std::nullopt}}}},
       {T::Steps{{TriggerStep{{C::low, C::high, C::rise, C::fall, C::any, C::any}, 1.0, std::nullopt}}}}},
      {{D::Ext{"falling", "50ohm"}}, {T::Ext{false, true}}},
      {{D::Ext{"rising", "1Mohm"}}, {T::Ext{true, false}}},
  };
  // EXPECT lets the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(trigger_def_from_desc(c.desc), c.want);

  using K = TriggerCombination;
  struct Seq {
    const char* text;
    K code;
  };
  for (auto [text, code] : {Seq{"a_then_b", K::a_then_b}, Seq{"b_then_a", K::b_then_a}, Seq{"a_and_b", K::a_and_b},
                            Seq{"A_THEN_B", K::either}, Seq{"", K::either}, Seq{"either", K::either}}) {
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
  // A pulse without widths has nothing to remove, so the answer is still false.
  r.trig_a.kind = D::Pulse{0, "high", std::nullopt, std::nullopt};
  s = trigger_def_from_request(r);
  EXPECT_FALSE(trim_state_mode(s));
  // A single maximum on the second step of B is enough for true.
  r.trig_b.kind = D::Steps{{{{"1"}, std::nullopt, std::nullopt}, {{"0"}, std::nullopt, 5e-3}}};
  s = trigger_def_from_request(r);
  EXPECT_TRUE(trim_state_mode(s));
  EXPECT_FALSE(std::get<T::Steps>(s.b.kind).steps[1].t_max);
  // B still carries its limit from above, so true alone would not show that A was trimmed; the
  // check on min_width does.
  r.trig_a.kind = D::Pulse{0, "high", 1e-3, std::nullopt};
  s = trigger_def_from_request(r);
  EXPECT_TRUE(trim_state_mode(s));
  EXPECT_FALSE(std::get<T::Pulse>(s.a.kind).min_width);
}

}  // namespace
}  // namespace quarvel
