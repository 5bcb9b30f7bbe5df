/*
 * Converts the page's trigger request into the internal setup and can strip time limits from the
 * result. A request's two descriptions are converted separately, then its sequence text picks how
 * they combine. Text is matched exactly and an unknown word falls back to a default instead of
 * raising an error.
 */
#include "hw/trigger/trigger_setup.h"

namespace quarvel {

StepCondition step_condition(const std::string& text) {
  if (text == "0") return StepCondition::low;
  if (text == "1") return StepCondition::high;
  if (text == "rise") return StepCondition::rise;
  if (text == "fall") return StepCondition::fall;
  return StepCondition::any;
}

TriggerDef trigger_def_from_desc(const TriggerDefDesc& desc) {
  using D = TriggerDefDesc;
  using T = TriggerDef;
  // The last branch takes whatever alternative is left, today Ext, so a new kind of description
  // needs its own branch above it.
  return std::visit(
      [](const auto& d) -> TriggerDef {
        using V = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<V, D::None>) {
          return {T::None{}};
        } else if constexpr (std::is_same_v<V, D::Edge>) {
          // Tested against "falling" alone, so "both" or "Falling" gives a rising edge.
          return {T::Edge{d.channel, d.edge != "falling"}};
        } else if constexpr (std::is_same_v<V, D::Logic>) {
          return {T::Logic{{d.channels.begin(), d.channels.end()}}};
        } else if constexpr (std::is_same_v<V, D::Pulse>) {
          return {T::Pulse{d.channel, d.polarity != "low", d.min_width, d.max_width}};
        } else if constexpr (std::is_same_v<V, D::Steps>) {
          T::Steps s;
          for (const auto& st : d.steps) {
            TriggerStep step;
            for (const auto& c : st.cells) step.cells.push_back(step_condition(c));
            step.t_min = st.t_min;
            step.t_max = st.t_max;
            s.steps.push_back(std::move(step));
          }
          return {std::move(s)};
        } else {
          return {T::Ext{d.edge != "falling", d.impedance == "50ohm"}};
        }
      },
      desc.kind);
}

TriggerSetup trigger_def_from_request(const TriggerRequest& req) {
  TriggerSetup s;
  s.a = trigger_def_from_desc(req.trig_a);
  s.b = trigger_def_from_desc(req.trig_b);
  // Other text leaves the default, either.
  if (req.sequence == "a_then_b") s.combination = TriggerCombination::a_then_b;
  else if (req.sequence == "b_then_a") s.combination = TriggerCombination::b_then_a;
  else if (req.sequence == "a_and_b") s.combination = TriggerCombination::a_and_b;
  return s;
}

namespace {
// Notes whether a limit was set before clearing it, since the reset destroys the evidence. Kinds
// without times are left alone and give false.
bool trim(TriggerDef& d) {
  bool had = false;
  if (auto* p = std::get_if<TriggerDef::Pulse>(&d.kind)) {
    had = p->min_width || p->max_width;
    p->min_width.reset();
    p->max_width.reset();
  } else if (auto* s = std::get_if<TriggerDef::Steps>(&d.kind)) {
    for (auto& st : s->steps) {
      had = had || st.t_min || st.t_max;
      st.t_min.reset();
      st.t_max.reset();
    }
  }
  return had;
}
}  // namespace

// Both sides are trimmed before the results are joined; writing trim(a) || trim(b) directly would
// skip B whenever A had a limit.
bool trim_state_mode(TriggerSetup& setup) {
  const bool a = trim(setup.a);
  const bool b = trim(setup.b);
  return a || b;
}

bool desc_is_none(const TriggerDefDesc& d) { return std::holds_alternative<TriggerDefDesc::None>(d.kind); }

}  // namespace quarvel
