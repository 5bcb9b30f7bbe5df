#include "hw/heron/driver.h"

#include <algorithm>

namespace quarvel::hw::heron {

Settings Family::build_settings(const CaptureStart& start, uint64_t samples) {
  const CaptureRequest& req = start.request;
  Settings s;
  s.samples = samples;
  s.pre_trigger = pre_trigger_fraction(req.trigger);
  for (size_t i = 0; i < 3; ++i) s.thresholds_mv[i] = threshold_mv_entry(req.logic_levels, i);
  const auto industrial = industrial_settings(req.industrial, s.industrial.size());
  std::copy(industrial.begin(), industrial.end(), s.industrial.begin());
  s.state_edge = state_edge(start.state_mode, req.state_edge);
  if (start.state_mode)
    s.state_clock_channel = req.state_clock_channel && *req.state_clock_channel < kDefaultClockChannel
                                ? *req.state_clock_channel
                                : kDefaultClockChannel;
  s.normal_mode = start.normal_mode;
  s.trigger = start.trigger;
  return s;
}

}  // namespace quarvel::hw::heron
