/*
 * Compiles a trigger definition into the packed words of a step-matching engine. to_steps checks
 * the definition and gives each step one condition code per channel, expand rewrites rising and
 * falling edges as levels, and encode picks one clock divider for the whole program and packs each
 * step into 64 bits. The order matters: encode panics on a rising or falling code, so expand has
 * to run first. The Osprey path also cuts each step to a window of channels between those two
 * stages.
 */
#include "hw/trigger/braidmatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/panic.h"

namespace quarvel::hw::braidmatch {
namespace {

using Steps = std::vector<BraidStep>;

std::string out_of_range(uint64_t channel, uint64_t n) {
  return fmt::format("trigger channel {} out of range (device has {})", channel, n);
}

BraidStep blank(uint64_t n) {
  BraidStep s;
  s.conditions.assign(n, any);
  return s;
}

uint8_t code_of(StepCondition c) {
  switch (c) {
    case StepCondition::any: return any;
    case StepCondition::low: return low;
    case StepCondition::high: return high;
    case StepCondition::rise: return rising;
    case StepCondition::fall: return falling;
  }
  return any;
}

// Rests on the numeric order of the codes: any and both levels must not exceed low, while rising,
// falling and change must lie above it.
bool edge_like(uint8_t c) { return c > low; }

// Index of the first edge-like condition, or -1.
ptrdiff_t first_edge(const BraidStep& s) {
  auto it = std::find_if(s.conditions.begin(), s.conditions.end(), edge_like);
  return it == s.conditions.end() ? -1 : it - s.conditions.begin();
}

uint8_t opposite(uint8_t edge) { return edge == rising ? falling : rising; }
uint8_t level_before(uint8_t edge) { return edge == rising ? low : high; }
uint8_t level_after(uint8_t edge) { return edge == rising ? high : low; }

// A pulse is three steps on one channel: idle, active, idle again. The width limits sit on the
// last one, so a positive pulse of 1 to 2 us becomes low, high, then low with t_min 1 us and t_max
// 2 us.
Result<Steps, std::string> pulse_steps(const TriggerDef::Pulse& p, uint64_t n) {
  if (p.channel >= n) return err(out_of_range(p.channel, n));
  // Equal limits are refused too, and the negated comparison also catches NaN.
  if (p.min_width && p.max_width && !(*p.min_width < *p.max_width))
    return err(std::string("pulse min width must be shorter than max width"));
  const uint8_t idle = p.positive ? low : high;
  const uint8_t pulse = p.positive ? high : low;
  Steps out(3, blank(n));
  out[0].conditions[p.channel] = idle;
  // Only the first step is marked as a level, the same shape that expand gives to a leading edge.
  out[0].level = true;
  out[1].conditions[p.channel] = pulse;
  out[2].conditions[p.channel] = idle;
  if (p.min_width) out[2].t_min = *p.min_width, out[2].no_t_min = false;
  if (p.max_width) out[2].t_max = *p.max_width, out[2].no_t_max = false;
  return out;
}

Result<Steps, std::string> sequence_steps(const TriggerDef::Steps& def, uint64_t n, bool allow_empty) {
  if (def.steps.empty()) return err(std::string("multistep trigger needs at least one step"));
  Steps out;
  for (size_t i = 0; i < def.steps.size(); ++i) {
    const TriggerStep& in = def.steps[i];
    const size_t k = i + 1;
    if (in.cells.size() != n) return err(fmt::format("step {} has {} cells, device has {} channels", k, in.cells.size(), n));
    BraidStep s = blank(n);
    size_t edges = 0;
    bool levels = false;
    for (size_t c = 0; c < n; ++c) {
      s.conditions[c] = code_of(in.cells[c]);
      edges += edge_like(s.conditions[c]);
      levels |= s.conditions[c] == low || s.conditions[c] == high;
    }
    if (edges > 1) return err(fmt::format("step {} has more than one edge", k));
    // Of the two callers, only compile_for_osprey lets a step without conditions through.
    if (!allow_empty && edges == 0 && !levels) return err(fmt::format("step {} is empty", k));
    // Times on the first step are ignored, not even checked, as no step comes before it.
    if (i > 0) {
      if (in.t_min && in.t_max && !(*in.t_min < *in.t_max)) return err(fmt::format("step {}: T min must be < T max", k));
      if (in.t_min) s.t_min = *in.t_min, s.no_t_min = false;
      if (in.t_max) s.t_max = *in.t_max, s.no_t_max = false;
    }
    // A step that mixes levels with an edge is not a level step; expand splits it and checks the
    // levels separately.
    s.level = levels && edges == 0;
    out.push_back(std::move(s));
  }
  return out;
}

// A time in ticks: rounded half away from zero, saturating, at most `limit`.
uint64_t ticks(double seconds, uint32_t tick_hz, uint64_t limit) {
  // For example, 0.25 s at 10 Hz is 2.5 ticks and rounds to 3.
  const double t = std::round(seconds * tick_hz);
  if (!(t > 0)) return 0;  // negative and NaN
  // Compared as a double before the cast, because converting an out-of-range double to an integer
  // is undefined.
  if (t >= static_cast<double>(limit)) return limit;
  return std::min(static_cast<uint64_t>(t), limit);
}

// Shifting by 64 or more is undefined, hence the modulo.
uint64_t bit(uint32_t pos) { return uint64_t{1} << (pos % 64); }

}  // namespace

// Each channel number is checked against n before it is used as an index. The kinds without steps
// give an empty list, not an error, and end up as a program with no words.
Result<Steps, std::string> to_steps(const TriggerDef& def, uint64_t n, bool allow_empty) {
  if (const auto* e = std::get_if<TriggerDef::Edge>(&def.kind)) {
    if (e->channel >= n) return err(out_of_range(e->channel, n));
    BraidStep s = blank(n);
    s.conditions[e->channel] = e->rising ? rising : falling;
    return Steps{std::move(s)};
  }
  if (const auto* l = std::get_if<TriggerDef::Logic>(&def.kind)) {
    if (l->channels.empty()) return err(std::string("logic trigger needs at least one channel"));
    BraidStep s = blank(n);
    // All the listed channels share one step, and naming a channel twice changes nothing.
    for (uint64_t c : l->channels) {
      if (c >= n) return err(out_of_range(c, n));
      s.conditions[c] = change;
    }
    return Steps{std::move(s)};
  }
  if (const auto* p = std::get_if<TriggerDef::Pulse>(&def.kind)) return pulse_steps(*p, n);
  if (const auto* st = std::get_if<TriggerDef::Steps>(&def.kind)) return sequence_steps(*st, n, allow_empty);
  return Steps{};  // none, ext
}

// Two rising edges in a row on channel 0 show both passes. The first pass puts a falling separator
// between them; the second turns the three edges into low, high, low, high, where the first low is
// a level step and the second carries the separator flag.
Steps expand(Steps steps) {
  // Pass 1: two steps on the same edge of one channel get the opposite edge
  // between them, or the engine would match both on one transition.
  Steps separated;
  separated.reserve(steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) {
      const BraidStep& prev = steps[i - 1];
      const BraidStep& cur = steps[i];
      const ptrdiff_t a = first_edge(prev), b = first_edge(cur);
      if (a >= 0 && a == b && prev.conditions[a] == cur.conditions[b] &&
          (cur.conditions[b] == rising || cur.conditions[b] == falling)) {
        BraidStep sep = blank(cur.conditions.size());
        // The separator keeps only the conditions its two neighbours agree on, so it never demands
        // a level that one of them does not.
        for (size_t c = 0; c < sep.conditions.size(); ++c)
          if (c < prev.conditions.size() && prev.conditions[c] == cur.conditions[c]) sep.conditions[c] = cur.conditions[c];
        sep.conditions[b] = opposite(cur.conditions[b]);
        sep.separator = true;
        separated.push_back(std::move(sep));
      }
    }
    separated.push_back(steps[i]);
  }

  // Pass 2: edges become a level before (where needed) and a level after.
  Steps out;
  out.reserve(separated.size() * 2);
  for (BraidStep& s : separated) {
    const ptrdiff_t c = first_edge(s);
    if (c < 0) {
      s.separator = false;
      s.change = false;
      out.push_back(std::move(s));
      continue;
    }
    // Only the first edge-like condition is expanded, which relies on to_steps allowing at most
    // one rising or falling edge per step.
    const uint8_t edge = s.conditions[c];
    // A change step stays whole, because the encoder has a flag of its own for it.
    if (edge == change) {
      s.level = false;
      s.change = true;
      out.push_back(std::move(s));
      continue;
    }
    if (edge != rising && edge != falling) panic("braidmatch: unknown edge-like condition");
    const uint8_t before = level_before(edge), after = level_after(edge);
    // Builds a step that looks at the edge's channel alone but carries over the time limits and
    // flags of the original.
    const auto single = [&](uint8_t code, bool level) {
      BraidStep r = blank(s.conditions.size());
      r.conditions[c] = code;
      r.t_min = s.t_min, r.t_max = s.t_max, r.no_t_min = s.no_t_min, r.no_t_max = s.no_t_max;
      r.level = level;
      r.separator = s.separator;
      r.change = s.change;
      return r;
    };
    // The level before is needed at the very start, or when the last step already holds the
    // channel at the target level: a rising edge after a step that wants high gets a low first. If
    // the last step holds the opposite level, that step already serves.
    if (out.empty()) out.push_back(single(before, true));
    else if (out.back().conditions.size() > static_cast<size_t>(c) && out.back().conditions[c] == after)
      out.push_back(single(before, s.level));
    const bool has_levels = std::any_of(s.conditions.begin(), s.conditions.end(),
                                        [](uint8_t x) { return x == low || x == high; });
    out.push_back(single(after, false));
    // The step just added looks at the edge's channel only, so the levels on other channels are
    // checked in one more step. Rising on channel 0 with channel 1 high, as the first step, gives
    // low on 0, high on 0, then high on both.
    if (has_levels) {
      BraidStep combined = s;
      combined.conditions[c] = after;
      // The time limits already sit on the step before; repeating them here would apply them
      // twice.
      combined.t_min = combined.t_max = 0;
      combined.no_t_min = combined.no_t_max = true;
      combined.level = true;
      out.push_back(std::move(combined));
    }
  }
  return out;
}

// Keeps the conditions inside the window and renumbers them from zero: with a first channel of 4
// and 8 profile channels, channel 6 becomes 2. A window past the last channel panics, as the copy
// would read beyond the vector.
void map_step(BraidStep& step, uint64_t first_channel, uint64_t profile_channels) {
  if (first_channel + profile_channels > step.conditions.size()) panic("braidmatch: trigger window beyond the channels");
  std::vector<uint8_t> window(step.conditions.begin() + static_cast<ptrdiff_t>(first_channel),
                              step.conditions.begin() + static_cast<ptrdiff_t>(first_channel + profile_channels));
  step.conditions = std::move(window);
}

Result<BraidProgram, std::string> encode(Steps steps, const BraidProfile& p) {
  if (steps.size() > p.max_steps)
    return err(fmt::format("trigger sequence too long ({} steps after expansion, max {})", steps.size(), p.max_steps));

  // All steps share one divider, so the longest time in use sets the tick for the whole program.
  double longest = 0;
  for (const BraidStep& s : steps) {
    if (!s.no_t_min && s.t_min > longest) longest = s.t_min;
    if (!s.no_t_max && s.t_max > longest) longest = s.t_max;
  }
  // Without any time limit the engine ticks at the full clock rate.
  uint64_t divider = 1;
  if (longest > 0) {
    // Picks a tick slow enough for the longest time to fit its field. With 16 time bits, 1 s and a
    // 100 MHz clock, needed is 65534 Hz, d is about 1526.9 and the divider 1526, giving 65530
    // ticks, below the limit of 65535. A higher min_tick_hz wins over this, and times that no
    // longer fit are then capped by ticks.
    const double needed = (std::ldexp(1.0, static_cast<int>(p.time_bits)) - 2) / longest;
    const double rate = std::max(static_cast<double>(p.min_tick_hz), needed);
    const double d = p.clock_hz / rate + 1;
    const uint64_t max_divider = (uint64_t{1} << std::min<uint32_t>(p.prescaler_bits, 63)) - 1;
    divider = d >= static_cast<double>(max_divider) ? max_divider : static_cast<uint64_t>(std::max(d, 0.0));
    // The floor of 1 also covers a profile with no prescaler bits, where max_divider is 0 and the
    // division below would fail.
    divider = std::clamp<uint64_t>(divider, 1, std::max<uint64_t>(max_divider, 1));
  }
  BraidProgram prog;
  prog.tick_hz = static_cast<uint32_t>(p.clock_hz / divider);
  prog.prescaler = static_cast<uint32_t>(divider - 1);

  const uint64_t time_limit = (uint64_t{1} << std::min<uint32_t>(p.time_bits, 63)) - 1;
  // The masks are 64 bits wide, so channels beyond that are not encoded, though they still count
  // towards all_any.
  const uint64_t mask_channels = std::min<uint64_t>(p.channels, 64);
  for (const BraidStep& s : steps) {
    uint64_t dont_care = 0, highs = 0;
    bool all_any = true;
    for (size_t i = 0; i < s.conditions.size(); ++i) {
      const uint8_t c = s.conditions[i];
      if (c == rising || c == falling) panic("braidmatch: an edge reached the encoder");
      all_any &= c == any;
      if (i >= mask_channels) continue;
      // A low sets neither mask: any, high, low, any gives dont_care 1001 and highs 0010 in
      // binary. A change code sets neither as well, and only the step's change bit tells it from a
      // low.
      if (c == any) dont_care |= uint64_t{1} << i;
      if (c == high) highs |= uint64_t{1} << i;
    }
    uint64_t w = (dont_care << (p.dont_care_shift % 64)) | (highs << (p.high_shift % 64));
    // With no limit the flag bit is set and the time field stays zero.
    if (s.no_t_min) w |= bit(p.no_t_min_bit);
    else w |= ticks(s.t_min, prog.tick_hz, time_limit) << (p.t_min_shift % 64);
    if (s.no_t_max) w |= bit(p.no_t_max_bit);
    else w |= ticks(s.t_max, prog.tick_hz, time_limit) << (p.t_max_shift % 64);
    if (s.change) w |= bit(p.change_bit);
    if (s.separator) w |= bit(p.separator_bit);
    // A step that asks nothing of any channel is encoded as a level whatever its flag says,
    // including one left empty by the window cut.
    if (s.level || all_any) w |= bit(p.level_bit);
    prog.words.push_back(w);
  }
  return prog;
}

Result<BraidProgram, std::string> compile(const TriggerDef& def, const BraidProfile& profile) {
  auto steps = to_steps(def, profile.channels, false);
  if (!steps) return err(std::move(steps.error()));
  return encode(expand(std::move(*steps)), profile);
}

// Channel numbers are checked against the whole device, and the window is cut only after expand,
// which thus still sees the edges and levels of every channel.
Result<BraidProgram, std::string> compile_for_osprey(const TriggerDef& def, const BraidProfile& profile,
                                                     uint64_t channels, uint64_t first_channel) {
  auto steps = to_steps(def, channels, true);
  if (!steps) return err(std::move(steps.error()));
  Steps expanded = expand(std::move(*steps));
  for (BraidStep& s : expanded) map_step(s, first_channel, profile.channels);
  return encode(std::move(expanded), profile);
}

}  // namespace quarvel::hw::braidmatch
