/*
 * Turns a trigger request into one line of text. describe_trigger joins the texts of both
 * triggers, the sequence and the position, or gives a fixed text when neither is set.
 * describe_trigger_def words each kind of trigger and gets channel names from the caller's namer.
 */
#include "capture/trigger_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "hw/trigger/trigger_setup.h"

namespace quarvel {

// Uses the shortest digits that read back as the same double. Zero and magnitudes from 1e-4 up to,
// but not including, 1e16 are written plainly, with ".0" added to whole numbers: 2 gives "2.0".
std::string debug_real(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  const double mag = std::fabs(v);
  char buf[64];
  if (v != 0 && (mag < 1e-4 || mag >= 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    auto e = s.find('e');
    std::string mant = s.substr(0, e);
    // to_chars pads the exponent and signs it; going through int turns "5e-05" into "5e-5" and
    // "1e+16" into "1e16".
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
          // Reached by elimination, so a new alternative needs its own branch above.
          return fmt::format("ext {} {}", d.edge, d.impedance);
        }
      },
      desc.kind);
}

std::string describe_trigger(const TriggerRequest& req, const ChannelNamer& name) {
  if (desc_is_none(req.trig_a) && desc_is_none(req.trig_b)) return "none (immediate)";
  // The position in percent, computed in f32 as the request carries it.
  const float pct = std::round(req.position * 100.0f);
  // Converting a float outside the range of long long is undefined, so NaN, infinities and huge
  // values are formatted as floats. A position of 0.125 is rounded from 12.5 to 13.
  const std::string pos = std::isfinite(pct) && std::fabs(pct) < 9e18f
                              ? std::to_string(static_cast<long long>(pct))
                              : fmt::format("{}", pct);
  return fmt::format("A={} B={} seq={} pos={}%", describe_trigger_def(req.trig_a, name),
                     describe_trigger_def(req.trig_b, name), req.sequence, pos);
}

}  // namespace quarvel
