#include "hw/egret/driver.h"

#include <algorithm>

namespace quarvel::hw::egret {

uint64_t snap_rate(uint64_t requested) { return hw::snap_rate(requested, kRates, kLowestRate); }

Settings Family::build_settings(const CaptureStart& start, uint64_t samples) {
  const CaptureRequest& req = start.request;
  Settings s;
  s.sample_rate = snap_rate(requested_rate(start.sample_rate, kMaxSampleRate));
  s.samples = samples;
  s.pre_trigger = pre_trigger_fraction(req.trigger);
  for (size_t i = 0; i < 3; ++i) s.thresholds_mv[i] = threshold_mv_entry(req.logic_levels, i);
  const auto industrial = industrial_settings(req.industrial, s.industrial.size());
  std::copy(industrial.begin(), industrial.end(), s.industrial.begin());
  s.state_edge = state_edge(start.state_mode, req.state_edge);
  s.normal_mode = start.normal_mode;
  s.trigger = start.trigger;
  return s;
}

}  // namespace quarvel::hw::egret
