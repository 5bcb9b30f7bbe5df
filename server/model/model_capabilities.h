// What a device model can do, as the model table describes it and the
// capabilities message carries it (after its id and device).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

namespace quarvel {

// These structs are aggregates, so positional initializers depend on the member order; swapping
// logic and threshold would compile and exchange the two values silently.
struct ThresholdPreset {
  float logic = 0;
  float threshold = 0;

  // Floats are compared exactly, without tolerance: 0.1f equals 0.1f but not a value one rounding
  // step away, and a NaN makes a preset unequal even to itself.
  bool operator==(const ThresholdPreset&) const = default;
};
BOOST_DESCRIBE_STRUCT(ThresholdPreset, (), (logic, threshold))

struct ThresholdRange {
  float min = 0;
  float max = 0;
  float step = 0;
  std::vector<ThresholdPreset> presets;

  // Presets are compared in order as well, so the same presets in another sequence make two ranges
  // unequal.
  bool operator==(const ThresholdRange&) const = default;
};
BOOST_DESCRIBE_STRUCT(ThresholdRange, (), (min, max, step, presets))

struct IndustrialInputInfo {
  std::uint16_t channel = 0;
  std::string bus;
  bool termination = false;

  bool operator==(const IndustrialInputInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(IndustrialInputInfo, (), (channel, bus, termination))

struct DifferentialPair {
  std::uint16_t first = 0;
  std::uint16_t second = 0;

  bool operator==(const DifferentialPair&) const = default;
};
BOOST_DESCRIBE_STRUCT(DifferentialPair, (), (first, second))

struct ChannelIoCaps {
  bool open_drain = false;
  bool pulls = false;
  std::uint32_t input_impedance_ohm = 0;
  std::uint32_t series_ohm = 0;
  bool series_on_input = false;

  bool operator==(const ChannelIoCaps&) const = default;
};
BOOST_DESCRIBE_STRUCT(ChannelIoCaps, (), (open_drain, pulls, input_impedance_ohm, series_ohm, series_on_input))

struct PreTrigLimit {
  // Plain text that the type does not check; a default-constructed limit holds an empty kind,
  // which is neither of the two.
  std::string kind;  // "ring" or "buffer"
  std::int64_t samples = 0;

  bool operator==(const PreTrigLimit&) const = default;
};
BOOST_DESCRIBE_STRUCT(PreTrigLimit, (), (kind, samples))

struct TrigTiming {
  std::uint32_t base_clock_hz = 0;
  std::uint32_t delta_time_bits = 0;
  std::uint32_t clk_div_bits = 0;
  std::uint32_t min_clock_hz = 0;
  std::uint32_t max_steps = 0;

  bool operator==(const TrigTiming&) const = default;
};
BOOST_DESCRIBE_STRUCT(TrigTiming, (), (base_clock_hz, delta_time_bits, clk_div_bits, min_clock_hz, max_steps))

struct ModelCapabilities {
  std::vector<std::uint64_t> sample_rates;
  std::vector<std::int64_t> sample_depths;
  std::vector<float> logic_levels;
  // No value is distinct from a range of zeros, and the two compare unequal; the same holds for
  // channel_io and pre_trig_limit.
  std::optional<ThresholdRange> custom_threshold;
  std::vector<std::string> logic_level_groups;
  std::vector<std::string> probes;
  std::vector<std::uint16_t> state_clock_channels;
  // Already set on a default-constructed model, even while state_clock_channels is empty, so it
  // does not by itself show that there is a state clock.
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
  // Not optional, unlike pre_trig_limit: a model that sets nothing here carries zeros in all the
  // timing fields, so check for zero before dividing by one of them.
  TrigTiming trig_timing;

  bool operator==(const ModelCapabilities&) const = default;
};
// Each nested struct has its own description above, so a field added to one of them is listed
// there and not here.
BOOST_DESCRIBE_STRUCT(ModelCapabilities, (),
                      (sample_rates, sample_depths, logic_levels, custom_threshold, logic_level_groups, probes,
                       state_clock_channels, default_state_edge, industrial_inputs, channel_pulls,
                       per_channel_threshold, pattern_generator, signal_generator, differential_pairs, channel_io,
                       pre_trig_limit, trigger_engines, can_ext_trig_in, can_ext_trig_out, trig_timing))

}  // namespace quarvel
