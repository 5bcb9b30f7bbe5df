/*
 * Turns user-facing capture settings into the device's codes and millivolt values, and looks up
 * the model by serial prefix. Both threshold forms share one rounding and one validity test but
 * differ on bad input: the group form substitutes a default, the per-channel form disables the
 * channel.
 */
#include "hw/osprey/settings.h"

#include <algorithm>
#include <cmath>

namespace quarvel::hw::osprey {
namespace {

constexpr Model kModels[] = {
    {"1005018", "Osprey-S", 18, false},
    {"1005036", "Osprey-M", 36, true},
    {"1005054", "Osprey-L", 54, true},
};

// volts × 1000 in f32, halves away from zero.
float millivolts(float volts) { return std::round(volts * 1000.0f); }
bool unusable(float m) { return !std::isfinite(m) || std::fpclassify(m) == FP_SUBNORMAL || m < 0; }

}  // namespace

StateEdge state_edge(bool state_mode, const std::optional<std::string>& edge) {
  return state_edge_code<StateEdge>(state_mode, edge);
}

Pull pull(const std::string& t) { return t == "none" ? Pull::none : t == "up" ? Pull::up : Pull::down; }

uint64_t snap_rate(uint64_t r) {
  return hw::snap_rate(r, {1000000000, 500000000, 250000000, 125000000, 50000000, 25000000, 10000000}, 5000000);
}

uint16_t threshold_mv(float volts) {
  const float m = millivolts(volts);
  // Zero is taken before the validity test. So 1.65 V gives 1650 and 5 V gives 3000, while -1 V,
  // NaN and infinity all give 1500, not the cap.
  if (m == 0) return 0;
  if (unusable(m)) return 1500;
  return static_cast<uint16_t>(std::min(m, 3000.0f));
}

std::optional<uint16_t> channel_threshold(float volts) {
  const float m = millivolts(volts);
  if (unusable(m)) return std::nullopt;
  return static_cast<uint16_t>(std::clamp(m, 0.0f, 3000.0f));
}

std::vector<std::optional<uint16_t>> channel_thresholds(const std::vector<float>& volts, uint32_t first_channel,
                                                        const std::vector<std::string>& probes) {
  std::vector<std::optional<uint16_t>> out;
  out.reserve(volts.size());
  for (size_t i = 0; i < volts.size(); ++i) {
    // Groups count from channel 0 of the device, not from the first entry: with first_channel 16,
    // entry 2 is channel 18, in group 2. Groups beyond the probe list are disabled.
    const size_t group = (first_channel + i) / kGroupChannels;
    if (group >= probes.size() || probes[group] != "Q712") out.push_back(std::nullopt);
    else out.push_back(channel_threshold(volts[i]));
  }
  return out;
}

const Model& model(std::string_view serial) {
  for (const auto& m : kModels)
    if (serial.starts_with(m.prefix)) return m;
  return kModels[0];
}

ModelLimits limits(std::string_view serial) { return table_limits(DeviceFamily::osprey, serial); }

}  // namespace quarvel::hw::osprey
