/*
 * Turns requested capture settings into usable values: gaps and unusable numbers fall back to
 * defaults, the rest is clamped or snapped to a step.
 */
#include "hw/driver/common_settings.h"

#include <algorithm>
#include <cmath>

namespace quarvel::hw {

ModelLimits table_limits(DeviceFamily family, std::string_view serial) {
  return {channel_count(family, serial), max_sample_rate(family, serial), max_samples(family, serial)};
}

uint64_t requested_rate(std::optional<uint64_t> rate, uint64_t max_rate) {
  // A rate that does not fit 32 bits counts as no request and gives the maximum.
  if (!rate || *rate >= (uint64_t{1} << 32)) return max_rate;
  return *rate;
}

uint64_t sample_count(std::optional<uint64_t> samples, uint64_t default_samples) {
  return std::max<uint64_t>(samples.value_or(default_samples), 1);
}

float pre_trigger_fraction(const std::optional<TriggerRequest>& trigger) {
  if (!trigger) return 0.1f;
  const float p = trigger->position;
  // Tested first because std::clamp would let NaN through.
  if (std::isnan(p)) return 0.0f;
  return std::clamp(p, 0.0f, 0.9f);
}

uint16_t threshold_mv_standard(float volts) {
  // 1.8 V gives 1800. Zero, negative and non-finite results become 3300, as does 0.0004 V, which
  // rounds to 0; 70 V is capped at 65535.
  const float m = std::round(volts * 1000.0f);
  if (m == 0 || !std::isfinite(m) || std::fpclassify(m) == FP_SUBNORMAL || m < 0) return 3300;
  return static_cast<uint16_t>(std::min(m, 65535.0f));
}

uint16_t threshold_mv_entry(const std::vector<float>& levels, size_t i) {
  return i < levels.size() ? threshold_mv_standard(levels[i]) : 3300;
}

std::vector<IndustrialSetting> industrial_settings(const std::vector<IndustrialDesc>& in, size_t count) {
  std::vector<IndustrialSetting> out(count);
  // Channels beyond the request keep default settings, and surplus entries are ignored.
  for (size_t i = 0; i < count && i < in.size(); ++i) out[i] = {in[i].enabled, in[i].termination == "120ohm"};
  return out;
}

// Expects steps from high to low, as the first one not above the request wins.
uint64_t snap_rate(uint64_t requested, std::span<const uint64_t> steps, uint64_t lowest) {
  for (uint64_t s : steps)
    if (requested >= s) return s;
  return lowest;
}

}  // namespace quarvel::hw
