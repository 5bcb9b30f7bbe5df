// What a device model can do, as the model table describes it and the
// capabilities message carries it (after its id and device).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {

struct ThresholdPreset {
  float logic = 0;
  float threshold = 0;
};

struct ThresholdRange {
  float min = 0;
  float max = 0;
  float step = 0;
  std::vector<ThresholdPreset> presets;
};

struct IndustrialInputInfo {
  std::uint16_t channel = 0;
  std::string bus;
  bool termination = false;
};

struct DifferentialPair {
  std::uint16_t first = 0;
  std::uint16_t second = 0;
};

struct ChannelIoCaps {
  bool open_drain = false;
  bool pulls = false;
  std::uint32_t input_impedance_ohm = 0;
  std::uint32_t series_ohm = 0;
  bool series_on_input = false;
};

struct PreTrigLimit {
  std::string kind;  // "ring" or "buffer"
  std::int64_t samples = 0;
};

struct TrigTiming {
  std::uint32_t base_clock_hz = 0;
  std::uint32_t delta_time_bits = 0;
  std::uint32_t clk_div_bits = 0;
  std::uint32_t min_clock_hz = 0;
  std::uint32_t max_steps = 0;
};

struct ModelCapabilities {
  std::vector<std::uint64_t> sample_rates;
  std::vector<std::int64_t> sample_depths;
  std::vector<float> logic_levels;
  std::optional<ThresholdRange> custom_threshold;
  std::vector<std::string> logic_level_groups;
  std::vector<std::string> probes;
  std::vector<std::uint16_t> state_clock_channels;
  std::string default_state_edge = "rising";
  std::vector<IndustrialInputInfo> industrial_inputs;
  bool channel_pulls = false;
  bool per_channel_threshold = false;
  bool pattern_generator = false;
  bool signal_generator = false;
  std::vector<DifferentialPair> differential_pairs;
  std::optional<ChannelIoCaps> channel_io;
  std::optional<PreTrigLimit> pre_trig_limit;
  std::uint32_t trigger_engines = 0;
  bool can_ext_trig_in = false;
  bool can_ext_trig_out = false;
  TrigTiming trig_timing;
};

}  // namespace quarvel
