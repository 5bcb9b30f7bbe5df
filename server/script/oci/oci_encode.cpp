/*
 * Turns steps, loops and sample runs into instruction lists that keep to the device's duration,
 * spacing and memory limits. Long steps are split into prescaled and plain parts, and loops are
 * partly unrolled until enough instructions stand before, inside and after the repeated body. The
 * builder collects runs per channel, merges them into one time line of mask changes and encodes
 * that, with its repeat count, into its program. Sizes are first worked out by arithmetic, so the
 * counting and the building code must change together.
 */
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "script/oci/oci.h"

namespace quarvel::script::oci {

GeneratorProfile run_profile(uint64_t channels) {
  GeneratorProfile p;
  p.channels = channels;
  // The remainder is dropped: 36 channels give 4 groups, 8 give none.
  p.groups = channels / 9;
  return p;
}

OciInstruction step(uint64_t low, uint64_t high, uint64_t duration, bool prescaled) {
  OciInstruction i;
  i.low_mask = low;
  i.high_mask = high;
  i.duration = duration;
  i.prescaled = prescaled;
  return i;
}

OciInstruction loop_end(uint64_t count) {
  OciInstruction i;
  i.kind = Kind::loop_end;
  i.count = count;
  return i;
}

OciInstruction end_of_chunk() {
  OciInstruction i;
  i.kind = Kind::end_of_chunk;
  return i;
}

OciInstruction pause() {
  OciInstruction i;
  i.kind = Kind::pause;
  return i;
}

std::string ChunkTooBig::text() const {
  return fmt::format("Chunk too big for the device memory ({} commands, max {})", commands, kDeviceMaxInstructions);
}

namespace {
// The player shifts prescaled durations by the profile's duration_bits, so this value and that one
// must stay equal.
constexpr int kShift = 9;
constexpr int64_t kFieldMax = (int64_t{1} << kShift) - 1;  // 511

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

void append_copies(std::vector<OciInstruction>& out, const std::vector<OciInstruction>& body) {
  out.insert(out.end(), body.begin(), body.end());
}
}  // namespace

// Gets the length of append_split's result by division alone. 1,000,000 ticks are 1953 units of
// 512 and 64 ticks; 1953 is three full fields of 511 plus 420, so 4 prescaled steps and 1 plain
// one.
uint64_t split_count(int64_t ticks) {
  if (ticks < 1) return 0;
  uint64_t units = static_cast<uint64_t>(ticks) >> kShift;
  uint64_t n = units / kFieldMax + (units % kFieldMax != 0 ? 1 : 0);
  return n + ((ticks & kFieldMax) != 0 ? 1 : 0);
}

void append_split(std::vector<OciInstruction>& out, uint64_t low, uint64_t high, int64_t ticks) {
  int64_t d = ticks;
  while (d >= 1) {
    if (d >= (int64_t{1} << kShift)) {
      int64_t units = std::min(kFieldMax, d >> kShift);
      out.push_back(step(low, high, static_cast<uint64_t>(units), true));
      d -= units << kShift;
    } else {
      out.push_back(step(low, high, static_cast<uint64_t>(d), false));
      d = 0;
    }
  }
}

Clamped clamp_count(const GeneratorProfile& profile, uint64_t count) {
  // Shifting a 64-bit one by 64 is undefined, so a counter that wide is handled apart.
  uint64_t max = profile.repeat_bits >= 64 ? std::numeric_limits<uint64_t>::max()
                                           : (uint64_t{1} << profile.repeat_bits) - 1;
  if (count > max) return {max, true};
  return {count, false};
}

// Moves whole passes out of the loop without changing how many are played. With a body of 2, 10
// passes and 3 instructions before it, 2 passes become the tail and the other 8 become 4 passes of
// a body of 4. Once a loop end is written, the result is the tail's length, here 4.
uint64_t encode_loop(LoopFrame frame, const GeneratorProfile& profile, std::vector<OciInstruction>& out) {
  std::vector<OciInstruction>& body = frame.body;
  const uint64_t length = body.size();
  uint64_t preceding = frame.preceding;
  // An empty body adds nothing to the spacing, so the loops below would not end for a forever
  // loop.
  if (length == 0) return preceding;
  uint64_t n = frame.count;
  const bool forever = frame.forever;
  const uint64_t spacing = profile.min_loop_spacing;

  // Enough instructions before the loop's first one.
  while (preceding < spacing && (n > 0 || forever)) {
    append_copies(out, body);
    if (!forever) --n;
    preceding = saturating_add(preceding, length);
  }
  // Enough instructions after a finite loop's end.
  std::vector<OciInstruction> tail;
  // The tail is copied while body still holds a single pass, because the doubling below changes
  // it.
  if (!forever && spacing > 0) {
    uint64_t t = 0;
    while (n > 0) {
      append_copies(tail, body);
      --n;
      t += length;
      if (t >= spacing) break;
    }
  }
  // A body long enough for the hardware.
  while ((n >= 2 || forever) && body.size() < spacing) {
    // An odd pass is written on its own so that halving the count does not lose it: 5 passes of 2
    // become one copy and 2 passes of 4.
    if (n % 2 == 1) {
      append_copies(out, body);
      --n;
    }
    body.reserve(body.size() * 2);
    body.insert(body.end(), body.begin(), body.end());
    if (!forever) n /= 2;
  }
  // A single remaining pass is written as plain steps, with no mark and no loop end.
  const bool needed = forever || n >= 2;
  uint64_t straight = preceding;
  if (n >= 1 || forever) {
    for (size_t i = 0; i < body.size(); ++i) {
      OciInstruction ins = body[i];
      if (i == 0 && needed) {
        ins.slot = frame.level;
        frame.marked = true;
        straight = 0;
      } else {
        ++straight;
      }
      out.push_back(ins);
    }
  }
  if (frame.marked) {
    out.push_back(loop_end(forever ? 0 : n));
    straight = 0;
  }
  append_copies(out, tail);
  return tail.size() + straight;
}

// Follows the peeling and doubling of encode_loop with sizes alone. The loop end is counted even
// if the loop unrolls fully: 3 passes of 3 steps with nothing before them give 3 + 3 + 3 + 1 = 10,
// though 9 are written.
uint64_t loop_size_estimate(uint64_t body, uint64_t preceding, uint64_t count, bool forever, uint64_t spacing) {
  if (body == 0) return 0;
  uint64_t a = 0, n = count, p = preceding;
  while (p < spacing && (forever || n > 0)) {
    a += body;
    p += body;
    if (!forever) --n;
  }
  if (forever) {
    a += (spacing + body - 1) / body * body;
  } else {
    uint64_t t = 0;
    while (n > 0) {
      a += body;
      t += body;
      --n;
      if (t >= spacing) break;
    }
  }
  uint64_t b = body;
  while ((forever || n >= 2) && b < spacing) {
    if (n % 2 == 1) {
      a += body;
      --n;
    }
    b *= 2;
    if (!forever) n /= 2;
  }
  return a + b + 1;
}

uint64_t min_clock_frequency(const GeneratorProfile& profile) {
  // 125,000,000 over the largest 24-bit divider, 16,777,215, truncates to 7. The lower bound of 1
  // keeps the result from being 0.
  return std::max<uint64_t>(1, profile.clock_hz / ((uint64_t{1} << profile.clock_divider_bits) - 1));
}

OciBuilder::OciBuilder(const GeneratorProfile& profile)
    : profile_(profile), runs_(profile.channels), totals_(profile.channels, 0) {}

bool OciBuilder::add_samples(uint64_t channel, uint8_t level, int64_t count) {
  if (count <= 0 || channel >= runs_.size()) return false;
  runs_[channel].push_back({level, count});
  int64_t& total = totals_[channel];
  // A sum that wrapped to a negative value would read as a channel without samples, so it stops at
  // the maximum.
  total = total > std::numeric_limits<int64_t>::max() - count ? std::numeric_limits<int64_t>::max() : total + count;
  return true;
}

// The size is checked before anything is appended, so a refused step leaves the program as it was.
// A total of exactly kDeviceMaxInstructions is accepted.
Result<void, ChunkTooBig> OciBuilder::push_step(uint64_t low, uint64_t high, int64_t ticks, uint64_t pending) {
  uint64_t total = saturating_add(saturating_add(program_.size(), pending), split_count(ticks));
  if (total > kDeviceMaxInstructions) return err(ChunkTooBig{total});
  append_split(program_, low, high, ticks);
  return {};
}

OciBuilder::Plan OciBuilder::plan(std::span<const uint8_t> idle) const {
  Plan plan;
  for (int64_t t : totals_) plan.end = std::max(plan.end, t);
  if (plan.end <= 0) return plan;
  for (uint64_t c = 0; c < profile_.channels && c < runs_.size(); ++c) {
    const auto& runs = runs_[c];
    // The first run sets the starting level and so makes no edge at 0. A channel without runs
    // holds its idle level, or low if none is given.
    uint8_t level = !runs.empty() ? runs.front().level : (c < idle.size() ? idle[c] : 0);
    if (level == 1) (c < 64 ? plan.low : plan.high) |= c < 128 ? uint64_t{1} << (c % 64) : 0;
    int64_t s = 0;
    // A channel whose runs end before the longest one gets no further edge and holds its last
    // level.
    for (const SampleRun& run : runs) {
      if (run.level != level) {
        plan.edges.push_back({s, static_cast<uint32_t>(c), run.level});
        level = run.level;
      }
      s = s > std::numeric_limits<int64_t>::max() - run.count ? std::numeric_limits<int64_t>::max() : s + run.count;
    }
  }
  // Edges were collected channel by channel. Stability keeps one channel's edges in run order
  // where saturated positions coincide, so its last level wins.
  std::stable_sort(plan.edges.begin(), plan.edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
  return plan;
}

// Mirrors the walk in samples_to_steps: edges at one position make a single cut, and the rest up
// to the end is one more step.
uint64_t OciBuilder::plan_count(const Plan& plan) {
  if (plan.end <= 0) return 0;
  uint64_t n = 0;
  int64_t prev = 0;
  for (const Edge& e : plan.edges) {
    if (e.at > prev) {
      n = saturating_add(n, split_count(e.at - prev));
      prev = e.at;
    }
  }
  if (prev < plan.end) n = saturating_add(n, split_count(plan.end - prev));
  return n;
}

Result<std::vector<OciInstruction>, ChunkTooBig> OciBuilder::samples_to_steps(std::span<const uint8_t> idle) const {
  std::vector<OciInstruction> steps;
  Plan p = plan(idle);
  if (p.end <= 0) return steps;
  uint64_t count = plan_count(p);
  if (saturating_add(count, program_.size()) > kDeviceMaxInstructions)
    return err(ChunkTooBig{saturating_add(count, program_.size())});
  steps.reserve(count);
  uint64_t low = p.low, high = p.high;
  int64_t prev = 0;
  for (size_t i = 0; i < p.edges.size();) {
    int64_t u = p.edges[i].at;
    if (u > prev) {
      append_split(steps, low, high, u - prev);
      prev = u;
    }
    // Every change at u is applied before the next step is written, so channels that switch
    // together share one step boundary.
    for (; i < p.edges.size() && p.edges[i].at == u; ++i) {
      uint32_t c = p.edges[i].channel;
      if (c >= 128) continue;
      uint64_t& mask = c < 64 ? low : high;
      uint64_t bit = uint64_t{1} << (c % 64);
      mask = p.edges[i].level == 1 ? (mask | bit) : (mask & ~bit);
    }
  }
  if (prev < p.end) append_split(steps, low, high, p.end - prev);
  return steps;
}

Result<void, ChunkTooBig> OciBuilder::encode_sample_chunk(std::span<const uint8_t> idle) {
  auto steps = samples_to_steps(idle);
  if (!steps) return err(steps.error());
  if (steps->empty()) return {};
  uint64_t predicted = saturating_add(program_.size(), predict_sample_chunk(idle));
  if (predicted > kDeviceMaxInstructions) return err(ChunkTooBig{predicted});
  const size_t before = program_.size();
  if (repeat > 1) {
    // The frame's preceding stays 0, so the loop gets its own lead-in whatever the program already
    // holds.
    LoopFrame frame;
    frame.body = std::move(*steps);
    frame.count = repeat;
    encode_loop(std::move(frame), profile_, program_);
  } else {
    program_.insert(program_.end(), steps->begin(), steps->end());
  }
  program_.push_back(end_of_chunk());
  // The prediction refuses large chunks before they are built, but the built size decides. Cutting
  // back to the old length undoes the append.
  if (program_.size() > kDeviceMaxInstructions) {
    uint64_t built = program_.size();
    program_.resize(before);
    return err(ChunkTooBig{built});
  }
  return {};
}

// The extra one is the end of chunk. A repeat of 0 counts as a single pass, as it does in
// encode_sample_chunk.
uint64_t OciBuilder::predict_sample_chunk(std::span<const uint8_t> idle) const {
  uint64_t steps = plan_count(plan(idle));
  if (steps == 0) return 0;
  if (repeat < 2) return steps + 1;
  return loop_size_estimate(steps, 0, repeat, false, profile_.min_loop_spacing) + 1;
}

// The per-channel lists are emptied but not removed, so channel indexes stay valid; repeat keeps
// its value.
void OciBuilder::clear_chunk() {
  program_.clear();
  for (auto& r : runs_) r.clear();
  std::fill(totals_.begin(), totals_.end(), 0);
}

}  // namespace quarvel::script::oci
