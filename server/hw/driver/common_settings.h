// The settings every hardware family works out the same way from a capture
// request: the rate asked for, the sample count, the pre-trigger fraction,
// thresholds and industrial inputs. Values outside a model's range are never
// refused: rates are snapped, counts clamped, unknown texts take the default.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hw/model_table/device_family.h"
#include "model/capture_request.h"

namespace quarvel::hw {

// What a serial of a family offers before it is opened.
struct ModelLimits {
  uint32_t channels = 0;
  uint64_t max_sample_rate = 0;
  uint64_t default_samples = 0;
  bool operator==(const ModelLimits&) const = default;
};

// The model table's limits of a serial of `family`.
ModelLimits table_limits(DeviceFamily family, std::string_view serial);

// The request's rate, else the maximum; 2^32 and above become the maximum.
uint64_t requested_rate(std::optional<uint64_t> rate, uint64_t max_rate);
// The request's count, else the default; at least 1.
uint64_t sample_count(std::optional<uint64_t> samples, uint64_t default_samples);
float pre_trigger_fraction(const std::optional<TriggerRequest>& trigger);

// Volts to millivolts. Both compute volts × 1000 in f32, as the request
// carries the volts, and round half away from zero.
uint16_t threshold_mv_standard(float volts);  // zero, negative, not finite or subnormal: 3300
// Entry i of the levels in the standard form, 3300 when missing.
uint16_t threshold_mv_entry(const std::vector<float>& levels, size_t i);

struct IndustrialSetting {
  bool enabled = false;
  bool termination_120 = false;
  bool operator==(const IndustrialSetting&) const = default;
};
std::vector<IndustrialSetting> industrial_settings(const std::vector<IndustrialDesc>& in, size_t count);

// A request's state edge in a family's own codes: timing outside state
// mode, else "dual", "falling", or rising for anything else.
template <class Code>
Code state_edge_code(bool state_mode, const std::optional<std::string>& edge) {
  if (!state_mode) return Code::timing;
  if (edge == "dual") return Code::dual;
  if (edge == "falling") return Code::falling;
  return Code::rising;
}

// The first step at most the request (steps from highest), else `lowest`.
uint64_t snap_rate(uint64_t requested, std::span<const uint64_t> steps, uint64_t lowest);
inline uint64_t snap_rate(uint64_t requested, std::initializer_list<uint64_t> steps, uint64_t lowest) {
  return snap_rate(requested, std::span<const uint64_t>(steps.begin(), steps.size()), lowest);
}

}  // namespace quarvel::hw
