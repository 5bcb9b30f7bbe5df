/*
 * Builds a model's capability description by picking a family builder from the exact id. The Heron
 * and Plover builders start from the Egret's result and override what differs, so a change to
 * egret() reaches them too unless they replace that field. The Curlew and Osprey builders start
 * from an empty description. Small helpers turn the channel count into group and probe names and
 * expand a base and a limit into a list of depths.
 */
#include "hw/model_table/capability_table.h"

#include <fmt/format.h>

namespace quarvel::hw {
namespace {

constexpr int64_t kHardwareDepthBase = 1000000;
constexpr int64_t kHardwareDepthLimit = 1000000000000;

// The row number becomes the input number, so order matters: CAN bus is 0 here and 5 on the Heron.
// The flag is the bus termination.
constexpr std::pair<std::string_view, bool> kEgretIndustrial[] = {
    {"CAN bus", true},  {"RS485 1", true},    {"RS485 2", true},
    {"RS232 Rx2", false}, {"RS232 Rx1", false}, {"LIN bus", false}};
constexpr std::pair<std::string_view, bool> kHeronIndustrial[] = {
    {"LIN bus", false}, {"RS232 Rx2", false}, {"RS232 Rx1", false},
    {"RS485 2", true},  {"RS485 1", true},    {"CAN bus", true}};

// The Curlew family's rates, highest first; model k offers the last 9 + k.
constexpr uint64_t kCurlewRates[] = {200000000, 100000000, 50000000, 25000000, 10000000, 5000000,
                                     1000000,   500000,    250000,   100000,   50000,    10000};
// Indexed by Curlew model; the same number caps the sample depth and the ring pre-trigger limit.
constexpr int64_t kCurlewDepths[] = {256000, 1000000, 2000000, 4000000};

uint32_t ceil_div(uint32_t n, uint32_t d) { return (n + d - 1) / d; }

std::vector<std::string> groups_of_three(uint32_t n) {
  std::vector<std::string> out;
  for (uint32_t g = 0; g < ceil_div(n, 3); ++g) {
    const uint32_t a = 3 * g + 1;
    // The last group is clipped to the channel count, so 8 channels end with CH7 to CH8.
    out.push_back(fmt::format("CH{} to CH{}", a, std::min(n, a + 2)));
  }
  return out;
}

std::vector<std::string> one_group(uint32_t n) { return {fmt::format("CH1 to CH{}", n)}; }

std::vector<std::string> probe_names(uint32_t n) {
  std::vector<std::string> out;
  for (uint32_t p = 0; p < ceil_div(n, 9); ++p) out.push_back(fmt::format("Probe {}", static_cast<char>('A' + p)));
  return out;
}

// The empty check must come first, because back() on an empty view is undefined. Unknown ids reach
// egret() as well, so one ending in x gets the industrial inputs.
bool industrial_variant(std::string_view id) { return !id.empty() && id.back() == 'x'; }

ModelCapabilities egret(std::string_view id, uint32_t n) {
  ModelCapabilities c;
  c.sample_rates = {250000000, 125000000, 25000000, 12500000, 6250000, 2500000};
  c.sample_depths = depth_series(kHardwareDepthBase, kHardwareDepthLimit);
  c.logic_levels = {1.8f, 2.5f, 3.3f, 5.0f};
  c.logic_level_groups = groups_of_three(n);
  c.state_clock_channels = {8};
  c.default_state_edge = "rising";
  if (industrial_variant(id)) c.industrial_inputs = capability_channels(kEgretIndustrial);
  c.pre_trig_limit = PreTrigLimit{"buffer", 650000000};
  c.trigger_engines = 2;
  c.can_ext_trig_in = true;
  c.can_ext_trig_out = true;
  c.trig_timing = {125000000, 9, 16, 1907, 128};
  return c;
}

ModelCapabilities heron(std::string_view id, uint32_t n) {
  // The empty id keeps the Egret's industrial table out; the Heron's own order is added below for
  // the x variant.
  ModelCapabilities c = egret("", n);
  c.sample_rates = {200000000};
  if (industrial_variant(id)) c.industrial_inputs = capability_channels(kHeronIndustrial);
  c.pre_trig_limit.reset();
  c.trig_timing = {200000000, 9, 16, 3051, 128};
  return c;
}

ModelCapabilities plover(uint32_t n) {
  ModelCapabilities c = egret("", n);
  c.logic_level_groups = one_group(n);
  c.state_clock_channels.clear();
  c.pre_trig_limit = PreTrigLimit{"ring", 2673800000};
  c.can_ext_trig_in = false;
  c.can_ext_trig_out = false;
  return c;
}

ModelCapabilities curlew(size_t k, uint32_t n) {
  ModelCapabilities c;
  // Model k takes the slowest 9 + k rates, counted from the end of the table: k = 0 starts at 25
  // MHz and k = 3 uses all twelve. k must stay within 0 to 3, or this and the depth lookup leave
  // their arrays.
  const size_t offered = 9 + k;
  c.sample_rates.assign(std::end(kCurlewRates) - offered, std::end(kCurlewRates));
  c.sample_depths = depth_series(1000, kCurlewDepths[k]);
  if (k == 0) c.logic_levels = {3.3f};
  else c.logic_levels = {1.8f, 2.8f, 3.3f, 3.6f, 5.0f};
  c.logic_level_groups = one_group(n);
  c.default_state_edge = "rising";
  c.signal_generator = true;
  if (k == 2) c.differential_pairs = {{0, 1}};
  if (k == 3) c.differential_pairs = {{0, 1}, {2, 3}};
  c.channel_io = ChannelIoCaps{.open_drain = k >= 2,
                               .pulls = true,
                               .input_impedance_ohm = k == 0 ? 100000u : 1000000u,
                               .series_ohm = 270,
                               .series_on_input = k == 0};
  c.pre_trig_limit = PreTrigLimit{"ring", kCurlewDepths[k]};
  c.trigger_engines = 1;
  c.trig_timing = {100000000, 9, 16, 1525, 128};
  return c;
}

ModelCapabilities osprey(std::string_view id, uint32_t n) {
  ModelCapabilities c;
  c.sample_rates = {1000000000, 500000000, 250000000, 125000000, 50000000, 25000000, 10000000, 5000000};
  c.sample_depths = depth_series(kHardwareDepthBase, kHardwareDepthLimit);
  c.custom_threshold = ThresholdRange{0.0f, 3.0f, 0.025f, {{1.8f, 0.9f}, {3.3f, 1.65f}, {5.0f, 2.5f}}};
  c.probes = probe_names(n);
  c.logic_level_groups = c.probes;
  // Each block of 18 channels offers its 9th and 18th as clocks, so 36 channels give 8, 17, 26 and
  // 35, counted from 0.
  for (uint32_t b = 0; b < ceil_div(n, 18); ++b) {
    c.state_clock_channels.push_back(static_cast<uint16_t>(18 * b + 8));
    c.state_clock_channels.push_back(static_cast<uint16_t>(18 * b + 17));
  }
  c.default_state_edge = "rising";
  c.channel_pulls = true;
  c.pattern_generator = true;
  c.trigger_engines = id == "osprey-s" ? 2 : 1;
  c.can_ext_trig_in = true;
  c.can_ext_trig_out = true;
  c.trig_timing = {250000000, 11, 32, 2000, 256};
  return c;
}

}  // namespace

std::vector<int64_t> depth_series(int64_t base, int64_t limit) {
  std::vector<int64_t> out;
  // The v > 0 test makes a zero or negative base yield just the limit; a zero base would otherwise
  // loop forever. Steps must be strictly below the limit, which is appended once at the end and so
  // is not doubled. From 1000 to 256000 the last decade gives 100000 and 200000, then 256000.
  for (int64_t v = base; v > 0 && v < limit; v *= 10)
    for (int64_t m : {1, 2, 5})
      if (v * m < limit) out.push_back(v * m);
  out.push_back(limit);
  return out;
}

std::vector<IndustrialInputInfo> capability_channels(std::span<const std::pair<std::string_view, bool>> table) {
  std::vector<IndustrialInputInfo> out;
  for (size_t i = 0; i < table.size(); ++i)
    out.push_back({static_cast<uint16_t>(i), std::string(table[i].first), table[i].second});
  return out;
}

ModelCapabilities model_capabilities(std::string_view id, uint32_t channels) {
  static constexpr std::string_view kCurlews[] = {"curlew-1", "curlew-2", "curlew-3", "curlew-4"};
  for (size_t k = 0; k < 4; ++k)
    if (id == kCurlews[k]) return curlew(k, channels);
  if (id == "plover") return plover(channels);
  if (id == "heron" || id == "heron-x") return heron(id, channels);
  if (id == "osprey-s" || id == "osprey-m" || id == "osprey-l") return osprey(id, channels);
  // Matching is exact and case-sensitive; whatever matched nothing above ends here.
  return egret(id, channels);
}

}  // namespace quarvel::hw
