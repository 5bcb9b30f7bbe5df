/*
 * Turns capture settings into the device's acquisition configuration. build_config refuses a rate
 * that isn't 1 GHz over a whole number, starts from the model's defaults, spreads bank and channel
 * settings over the groups through record_of, and compiles the trigger last. The helpers that
 * split the samples around the trigger are public, so the capture code works with the same counts.
 */
#include "hw/osprey/config_build.h"

#include <algorithm>
#include <cmath>

#include "hw/osprey/trigger_compile.h"

namespace quarvel::hw::osprey {
namespace {

constexpr uint64_t kGigahertz = 1'000'000'000;

float clamped_position(float p) { return std::clamp(p, 0.0f, 0.9f); }

// Records run backwards from m, the model's numeric value: with m = 1, index 0 goes to record 1
// and index 1 to record 0. An index beyond m falls back to record 0 instead of wrapping.
uint32_t record_of(uint64_t channel_or_bank_pair, uint32_t m) {
  return channel_or_bank_pair > m ? 0 : m - static_cast<uint32_t>(channel_or_bank_pair);
}

}  // namespace

bool rate_allowed(uint64_t r) {
  if (r < 3'906'251 || r > kGigahertz) return false;
  // Divides down and back: 333,333,333 gives 3 and then 333,333,333 again, while 400,000,000 gives
  // 2 and then 500,000,000, and is refused. The range test above rules out zero divisors.
  return r == kGigahertz / (kGigahertz / r);
}

uint64_t post_trigger_samples(uint64_t n, bool has_trigger, float position) {
  if (!has_trigger) {
    // Leaves about 5% as pre-trigger samples, but at most 10,000: n = 1,000,000 gives 950,000,
    // raised to 990,000.
    uint64_t post = static_cast<uint64_t>(std::floor(0.95 * static_cast<double>(n)));
    if (n > 10'000) post = std::max(post, n - 10'000);
    return std::clamp<uint64_t>(post, 1, std::max<uint64_t>(n, 1));
  }
  // 1,000 samples at position 0.5 give 500 before and 500 after; at position 0 the 90% cap leaves
  // 900 after, so the two need not add up to n.
  const uint64_t pre = pre_trigger_samples(n, true, position);
  uint64_t post = std::min(static_cast<uint64_t>(std::floor(0.9 * static_cast<double>(n))), n - pre);
  return post < 2 ? 1 : post;
}

uint64_t pre_trigger_samples(uint64_t n, bool has_trigger, float position) {
  if (!has_trigger) return n - post_trigger_samples(n, false, position);
  return static_cast<uint64_t>(std::floor(static_cast<double>(clamped_position(position)) * static_cast<double>(n)));
}

Result<OspreyAcquisitionConfig, OspreyError> build_config(const Settings& s, OspreyModel model) {
  if (!rate_allowed(s.sample_rate)) {
    OspreyError e = OspreyError::make(OspreyError::Kind::configuration);
    e.number = s.sample_rate;
    return err(std::move(e));
  }
  const uint32_t m = static_cast<uint32_t>(model);
  OspreyAcquisitionConfig c = default_config(model);
  const bool has_trigger = !s.trigger.a.is_none() || !s.trigger.b.is_none();
  c.samples = s.samples;
  c.sample_rate = static_cast<uint32_t>(s.sample_rate);
  c.post_trigger = post_trigger_samples(s.samples, has_trigger, s.pre_trigger);
  for (auto& g : c.groups) {
    for (OspreyBank* bank : {&g.bank_a, &g.bank_b}) {
      bank->threshold_mv = static_cast<uint16_t>(s.fixed_mv / 2);
      bank->level_mv = s.fixed_mv;
    }
    g.generate_on_trigger = s.generate_on_trigger ? 1 : 0;
  }
  // Entry 3 is bank_b of index 1; banks without an entry keep half of fixed_mv from the loop
  // above.
  for (size_t i = 0; i < s.thresholds_mv.size(); ++i) {
    OspreyGroupConfig& g = c.groups[record_of(i / 2, m)];
    (i % 2 ? g.bank_b : g.bank_a).threshold_mv = std::min<uint16_t>(s.thresholds_mv[i], 3000);
  }
  for (size_t ch = 0; ch < s.pulls.size(); ++ch) {
    OspreyGroupConfig& g = c.groups[record_of(ch / kCoreChannels, m)];
    const size_t pos = ch % kCoreChannels;
    (pos >= 9 ? g.bank_b : g.bank_a).pulls[pos % 9] = static_cast<uint8_t>(s.pulls[ch]);
  }
  if (s.state_edge != StateEdge::timing) {
    const uint32_t master = record_of(s.state_clock_channel / kCoreChannels, m);
    for (uint32_t r = 0; r < c.groups.size(); ++r) {
      OspreyGroupConfig& g = c.groups[r];
      g.master = r == master ? 1 : 0;
      g.clock_bank = (r == master && s.state_clock_channel % kCoreChannels > 8) ? 1 : 0;
      g.clock_edge = static_cast<uint8_t>(s.state_edge);
    }
  }
  if (auto why = compile_trigger(s.trigger, model, c)) {
    OspreyError e = OspreyError::make(OspreyError::Kind::configuration, std::move(*why));
    return err(std::move(e));
  }
  return c;
}

}  // namespace quarvel::hw::osprey
