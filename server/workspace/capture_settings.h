// How a capture request becomes what each device's start operation is
// given: rates, counts, thresholds and codes. Values outside a model's
// range are never refused: rates are snapped, counts clamped, unknown texts
// take the default code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hw/capture_drivers.h"
#include "model/capture_request.h"
#include "workspace/trigger_setup.h"

namespace quarvel::capture_settings {

// By serial prefix (the worker's own copy of the model table's values).
uint64_t max_sample_rate(std::optional<hw::DeviceFamily> family, const std::string& serial);
uint64_t default_samples(const std::string& serial);
// The request's rate, else the maximum; 2^32 and above become the maximum.
uint64_t requested_rate(std::optional<uint64_t> rate, uint64_t max_rate);
float pre_trigger_fraction(const std::optional<TriggerRequest>& trigger);

// Volts to millivolts. Both compute volts × 1000 in f32, as the request
// carries the volts, and round half away from zero.
uint16_t threshold_mv_standard(float volts);  // zero, negative, not finite or subnormal: 3300
uint16_t threshold_mv_osprey(float volts);    // 0 stays 0; negative etc.: 1500; at most 3000
// The per-channel Osprey form: none for negative, not finite or subnormal.
std::optional<uint16_t> osprey_channel_threshold(float volts);
std::vector<std::optional<uint16_t>> osprey_channel_thresholds(const std::vector<float>& volts, uint32_t first_channel,
                                                               const std::vector<std::string>& probes);

uint8_t heron_state_edge(bool state_mode, const std::optional<std::string>& edge);
uint8_t osprey_state_edge(bool state_mode, const std::optional<std::string>& edge);
uint8_t egret_state_edge(bool state_mode, const std::optional<std::string>& edge);
uint8_t osprey_pull(const std::string& text);
uint8_t curlew_pull(const std::string& text);
uint8_t curlew_direction(const std::string& text);
uint8_t curlew_operation(const std::optional<std::string>& text);

using IndustrialPair = hw::IndustrialSetting;
std::vector<IndustrialPair> industrial_pairs(const std::vector<IndustrialDesc>& in, size_t count);

uint64_t snap_egret_rate(uint64_t requested);   // Egret, Egret-X, Plover, no family
uint64_t snap_osprey_rate(uint64_t requested);
uint64_t curlew_rate(uint64_t requested, uint8_t model);  // model 0 Curlew-1 .. 3 Curlew-4
uint64_t curlew_depth(uint8_t model);
// The demo rate: the first offered rate (highest first) at most the request,
// else the lowest; the maximum when the model offers none.
uint64_t demo_rate(const std::vector<uint64_t>& offered, uint64_t requested, uint64_t max_rate);

struct CurlewLengths {
  uint64_t samples = 0;
  uint64_t pattern = 0;
  bool operator==(const CurlewLengths&) const = default;
};
CurlewLengths curlew_lengths(uint64_t shared_samples, uint8_t operation, uint64_t generator_samples, uint8_t model);

}  // namespace quarvel::capture_settings
