/*
 * Functions without shared state that map request fields to device numbers and codes. Voltages are
 * rounded to millivolts and tested before each family applies its own fallback and cap. Rates walk
 * a descending list and take the first step not above the request, and curlew_lengths divides a
 * model's memory depth between captured samples and generated pattern.
 */
#include "workspace/capture_settings.h"

#include <algorithm>
#include <cmath>

#include "hw/model_table.h"

namespace quarvel::capture_settings {
namespace {

// compare clips the length to the string, so a text shorter than the prefix just does not match.
bool starts_with(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// volts × 1000 in f32, halves away from zero.
float millivolts(float volts) { return std::round(volts * 1000.0f); }

// Zero passes this test, which leaves each caller to decide what 0 V means.
bool unusable(float m) { return !std::isfinite(m) || std::fpclassify(m) == FP_SUBNORMAL || m < 0; }

}  // namespace

uint64_t max_sample_rate(std::optional<hw::DeviceFamily> family, const std::string& serial) {
  if (!family) return 250000000;
  switch (*family) {
    case hw::DeviceFamily::osprey: return 1000000000;
    case hw::DeviceFamily::heron: return 200000000;
    case hw::DeviceFamily::curlew:
      if (starts_with(serial, "1003020")) return 25000000;
      if (starts_with(serial, "1003050")) return 50000000;
      if (starts_with(serial, "1003100")) return 100000000;
      return 200000000;
    case hw::DeviceFamily::egret:
    case hw::DeviceFamily::plover: return 250000000;
  }
  return 250000000;
}

uint64_t default_samples(const std::string& serial) {
  if (starts_with(serial, "1003020")) return 256000;
  if (starts_with(serial, "1003050")) return 1000000;
  if (starts_with(serial, "1003100")) return 2000000;
  if (starts_with(serial, "1003200")) return 4000000;
  return 1000000;
}

uint64_t requested_rate(std::optional<uint64_t> rate, uint64_t max_rate) {
  // A rate below 2^32 is passed on even when it is above max_rate: 3000000000 with a maximum of
  // 250000000 stays 3000000000.
  if (!rate || *rate >= (uint64_t{1} << 32)) return max_rate;
  return *rate;
}

float pre_trigger_fraction(const std::optional<TriggerRequest>& trigger) {
  if (!trigger) return 0.1f;
  const float p = trigger->position;
  // Tested first because comparisons with NaN are false, so clamp would not bring it into range.
  if (std::isnan(p)) return 0.0f;
  return std::clamp(p, 0.0f, 0.9f);
}

uint16_t threshold_mv_standard(float volts) {
  const float m = millivolts(volts);
  // The test follows rounding, so 0.0004 V becomes 0 mV and takes the default too.
  if (m == 0 || unusable(m)) return 3300;
  // Capped before the cast, since converting a float beyond the target's range is undefined; 70 V
  // ends at 65535.
  return static_cast<uint16_t>(std::min(m, 65535.0f));
}

uint16_t threshold_mv_osprey(float volts) {
  const float m = millivolts(volts);
  if (m == 0) return 0;
  if (unusable(m)) return 1500;
  return static_cast<uint16_t>(std::min(m, 3000.0f));
}

std::optional<uint16_t> osprey_channel_threshold(float volts) {
  const float m = millivolts(volts);
  if (unusable(m)) return std::nullopt;
  return static_cast<uint16_t>(std::clamp(m, 0.0f, 3000.0f));
}

std::vector<std::optional<uint16_t>> osprey_channel_thresholds(const std::vector<float>& volts, uint32_t first_channel,
                                                               const std::vector<std::string>& probes) {
  std::vector<std::optional<uint16_t>> out;
  out.reserve(volts.size());
  for (size_t i = 0; i < volts.size(); ++i) {
    // Each probe covers nine channels, counted from the device's channel 0: first_channel 18 and i
    // 10 give 28 / 9 = 3, the fourth probe.
    const size_t group = (first_channel + i) / 9;
    // A channel without a matching probe still gets an empty entry, which keeps the result in step
    // with volts.
    if (group >= probes.size() || probes[group] != "Q712") out.push_back(std::nullopt);
    else out.push_back(osprey_channel_threshold(volts[i]));
  }
  return out;
}

uint8_t heron_state_edge(bool state_mode, const std::optional<std::string>& edge) {
  if (!state_mode) return 255;
  if (edge == "dual") return 2;
  if (edge == "falling") return 1;
  return 0;
}

uint8_t osprey_state_edge(bool state_mode, const std::optional<std::string>& edge) {
  if (!state_mode) return 255;
  if (edge == "dual") return 3;
  if (edge == "falling") return 2;
  return 1;
}

// Outside state mode this gives 0, where the Heron and Osprey forms give 255.
uint8_t egret_state_edge(bool state_mode, const std::optional<std::string>& edge) {
  if (!state_mode) return 0;
  if (edge == "dual") return 3;
  if (edge == "falling") return 2;
  return 1;
}

// Codes are not interchangeable between families: 2 is "none" here but "down" in curlew_pull.
uint8_t osprey_pull(const std::string& t) { return t == "none" ? 2 : t == "up" ? 1 : 0; }
uint8_t curlew_pull(const std::string& t) { return t == "up" ? 1 : t == "down" ? 2 : 0; }
uint8_t curlew_direction(const std::string& t) { return t == "open_drain" ? 2 : t == "output" ? 1 : 0; }
uint8_t curlew_operation(const std::optional<std::string>& t) {
  if (t == "generation") return 1;
  if (t == "mixed") return 2;
  return 0;
}

std::vector<IndustrialPair> industrial_pairs(const std::vector<IndustrialDesc>& in, size_t count) {
  // The result has count entries whatever the input: missing ones keep the default setting,
  // surplus ones are dropped.
  std::vector<IndustrialPair> out(count);
  for (size_t i = 0; i < count && i < in.size(); ++i) out[i] = {in[i].enabled, in[i].termination == "120ohm"};
  return out;
}

namespace {
// The steps must run from high to low, because the first one not above the request wins. With
// Egret's list 30000000 gives 25000000, while 1000000 gets the lowest rate, 2500000, although that
// is above the request.
uint64_t snap(uint64_t requested, std::initializer_list<uint64_t> steps, uint64_t lowest) {
  for (uint64_t s : steps)
    if (requested >= s) return s;
  return lowest;
}
constexpr uint64_t kCurlewRates[] = {200000000, 100000000, 50000000, 25000000, 10000000, 5000000,
                                     1000000,   500000,    250000,   100000,   50000,    10000};
}  // namespace

uint64_t snap_egret_rate(uint64_t r) { return snap(r, {250000000, 125000000, 25000000, 12500000, 6250000}, 2500000); }

uint64_t snap_osprey_rate(uint64_t r) {
  return snap(r, {1000000000, 500000000, 250000000, 125000000, 50000000, 25000000, 10000000}, 5000000);
}

uint64_t curlew_rate(uint64_t requested, uint8_t model) {
  // Skips rates beyond the model's maximum: model 0 starts at index 3, 25000000, and model 3 at
  // index 0, 200000000. Higher model numbers count as 3.
  const size_t start = 3 - std::min<uint8_t>(model, 3);
  for (size_t i = start; i < std::size(kCurlewRates); ++i)
    if (kCurlewRates[i] <= requested) return kCurlewRates[i];
  return 10000;
}

uint64_t curlew_depth(uint8_t model) {
  static constexpr uint64_t kDepth[] = {256000, 1000000, 2000000, 4000000};
  return kDepth[std::min<uint8_t>(model, 3)];
}

uint64_t demo_rate(const std::vector<uint64_t>& offered, uint64_t requested, uint64_t max_rate) {
  if (offered.empty()) return max_rate;
  for (uint64_t r : offered)
    if (r <= requested) return r;
  return offered.back();
}

CurlewLengths curlew_lengths(uint64_t shared, uint8_t operation, uint64_t g, uint8_t model) {
  const uint64_t depth = curlew_depth(model);
  CurlewLengths out;
  // Dividing and multiplying by 4 rounds down to a multiple of four, so 1001 becomes 1000.
  out.samples = shared < 8 ? 8 : std::min(shared, depth) / 4 * 4;
  if (operation == 1) {
    out.pattern = g < 4 ? 4 : std::min(g, depth) / 4 * 4;
  } else if (operation == 2) {
    uint64_t l = g < 4 ? 4 : std::min(g, depth);
    // In mixed operation the pattern gets at most the memory the samples leave free, and never
    // more than the samples themselves. The test before the subtraction keeps the unsigned value
    // from wrapping.
    l = std::min({l, depth > out.samples ? depth - out.samples : 0, out.samples});
    out.pattern = l < 5 ? 4 : l / 4 * 4;
    // The pattern's minimum of 4 can overrun a full memory, and then the samples give way: at
    // depth 256000 with 256000 samples the result is 255996 and 4.
    if (out.samples + out.pattern > depth) out.samples = depth > out.pattern ? depth - out.pattern : 0;
  }
  return out;
}

}  // namespace quarvel::capture_settings
