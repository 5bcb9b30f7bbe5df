// The capture settings of start_capture, as the workspace keeps them and its
// file stores them. Members are named as their wire keys, in wire order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "model/industrial_desc.h"
#include "model/trigger.h"

namespace quarvel {

struct CaptureRequest {
  std::optional<std::string> mode;  // "state" selects state mode; "timing" when absent
  std::optional<std::uint16_t> state_clock_channel;
  std::optional<std::string> state_edge;
  std::vector<float> logic_levels;        // volts
  std::vector<float> channel_thresholds;  // volts, one per channel
  std::vector<IndustrialDesc> industrial;
  std::vector<std::string> pulls;
  std::vector<std::string> probes;
  std::optional<TriggerRequest> trigger;
  std::optional<std::string> operation;  // "capture" when absent
  // Signed as the request carries it; users treat a negative length as 0.
  std::optional<std::int64_t> generator_samples;
  std::optional<bool> generator_loop;
  std::vector<std::string> channel_io;
  std::vector<bool> differential;

  bool operator==(const CaptureRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(CaptureRequest, (),
                      (mode, state_clock_channel, state_edge, logic_levels, channel_thresholds, industrial, pulls,
                       probes, trigger, operation, generator_samples, generator_loop, channel_io, differential))

}  // namespace quarvel
