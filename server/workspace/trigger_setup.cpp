/*
 * Converts a trigger request into the setup a capture uses, strips time limits from such a setup,
 * and words a request as readable text. Conversion does not fail on an unknown word but falls back
 * to a default, while the description prints the edge, polarity and sequence words as the request
 * wrote them. Both visit the same variant and treat the external trigger as the final else, so a
 * new alternative needs its own branch before it in each.
 */
#include "workspace/trigger_setup.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace quarvel {

uint8_t step_cell_code(const std::string& text) {
  if (text == "0") return 1;
  if (text == "1") return 2;
  if (text == "rise") return 3;
  if (text == "fall") return 4;
  // Zero stands for a cell with any other text, so an unknown word places no error.
  return 0;
}

TriggerDef trigger_def_from_desc(const TriggerDefDesc& desc) {
  using D = TriggerDefDesc;
  using T = TriggerDef;
  return std::visit(
      [](const auto& d) -> TriggerDef {
        using V = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<V, D::None>) {
          return {T::None{}};
        } else if constexpr (std::is_same_v<V, D::Edge>) {
          // Only the exact word "falling" gives false; another or empty text counts as rising.
          // Polarity below works the same way with "low".
          return {T::Edge{d.channel, d.edge != "falling"}};
        } else if constexpr (std::is_same_v<V, D::Logic>) {
          return {T::Logic{{d.channels.begin(), d.channels.end()}}};
        } else if constexpr (std::is_same_v<V, D::Pulse>) {
          return {T::Pulse{d.channel, d.polarity != "low", d.min_width, d.max_width}};
        } else if constexpr (std::is_same_v<V, D::Steps>) {
          T::Steps s;
          for (const auto& st : d.steps) {
            TriggerStep step;
            for (const auto& c : st.cells) step.cells.push_back(step_cell_code(c));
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
  // Another sequence word matches no branch and leaves the default combination of TriggerSetup.
  if (req.sequence == "a_then_b") s.combination = 1;
  else if (req.sequence == "b_then_a") s.combination = 2;
  else if (req.sequence == "a_and_b") s.combination = 3;
  return s;
}

namespace {
// Clears the time limits of a pulse or step trigger and tells whether there were some; other kinds
// have none and give false.
bool trim(TriggerDef& d) {
  bool had = false;
  if (auto* p = std::get_if<TriggerDef::Pulse>(&d.kind)) {
    had = p->min_width || p->max_width;
    p->min_width.reset();
    p->max_width.reset();
  } else if (auto* s = std::get_if<TriggerDef::Steps>(&d.kind)) {
    for (auto& st : s->steps) {
      // Keeps an earlier hit, so one step with a limit is enough, while the resets below still run
      // for every step.
      had = had || st.t_min || st.t_max;
      st.t_min.reset();
      st.t_max.reset();
    }
  }
  return had;
}
}  // namespace

bool trim_state_mode(TriggerSetup& setup) {
  // Both calls are made before the results are joined: in a single "trim(a) || trim(b)", a limit
  // found in A would leave B untrimmed.
  const bool a = trim(setup.a);
  const bool b = trim(setup.b);
  return a || b;
}

bool desc_is_none(const TriggerDefDesc& d) { return std::holds_alternative<TriggerDefDesc::None>(d.kind); }

// Writes the shortest digits that read back as the same double, and keeps a mark of a real number:
// 2 gives "2.0", 0.00001 gives "1e-5".
std::string debug_real(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  const double mag = std::fabs(v);
  char buf[64];
  // Zero is excluded because its magnitude is below 1e-4 too; it takes the fixed form and ends as
  // "0.0".
  if (v != 0 && (mag < 1e-4 || mag >= 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    auto e = s.find('e');
    std::string mant = s.substr(0, e);
    // to_chars writes a sign and at least two exponent digits, so "1e-05" and "1e+16" pass through
    // an integer to become "1e-5" and "1e16".
    int exp = std::atoi(s.c_str() + e + 1);
    return mant + "e" + std::to_string(exp);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

namespace {
std::string opt_width(const std::optional<double>& w) { return w ? "Some(" + debug_real(*w) + ")" : "None"; }
}  // namespace

std::string describe_trigger_def(const TriggerDefDesc& desc, const ChannelNamer& name) {
  using D = TriggerDefDesc;
  return std::visit(
      [&](const auto& d) -> std::string {
        using V = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<V, D::None>) {
          return "none";
        } else if constexpr (std::is_same_v<V, D::Edge>) {
          return fmt::format("edge {} {}", name(d.channel), d.edge);
        } else if constexpr (std::is_same_v<V, D::Logic>) {
          std::string names;
          for (size_t i = 0; i < d.channels.size(); ++i) {
            if (i) names += ", ";
            names += name(d.channels[i]);
          }
          return fmt::format("logic change [{}]", names);
        } else if constexpr (std::is_same_v<V, D::Pulse>) {
          return fmt::format("pulse {} {} (min={} max={})", name(d.channel), d.polarity, opt_width(d.min_width),
                             opt_width(d.max_width));
        } else if constexpr (std::is_same_v<V, D::Steps>) {
          return fmt::format("{}-step sequence", d.steps.size());
        } else {
          return fmt::format("ext {} {}", d.edge, d.impedance);
        }
      },
      desc.kind);
}

std::string describe_trigger(const TriggerRequest& req, const ChannelNamer& name) {
  if (desc_is_none(req.trig_a) && desc_is_none(req.trig_b)) return "none (immediate)";
  // The position in percent, computed in f32 as the request carries it.
  const float pct = std::round(req.position * 100.0f);
  // Casting a NaN, an infinity or a value beyond the range of long long is undefined, so those are
  // formatted as floats. The bound 9e18 lies just under the limit of about 9.22e18. A position of
  // 0.25 gives "25", and -0.001 rounds to minus zero, which the cast turns into "0".
  const std::string pos = std::isfinite(pct) && std::fabs(pct) < 9e18f
                              ? std::to_string(static_cast<long long>(pct))
                              : fmt::format("{}", pct);
  return fmt::format("A={} B={} seq={} pos={}%", describe_trigger_def(req.trig_a, name),
                     describe_trigger_def(req.trig_b, name), req.sequence, pos);
}

}  // namespace quarvel
