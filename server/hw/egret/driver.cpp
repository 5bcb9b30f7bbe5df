#include "hw/egret/driver.h"

#include <algorithm>

namespace quarvel::hw::egret {

StateEdge state_edge(bool state_mode, const std::optional<std::string>& edge) {
  if (!state_mode) return StateEdge::timing;
  if (edge == "dual") return StateEdge::dual;
  if (edge == "falling") return StateEdge::falling;
  return StateEdge::rising;
}

uint64_t snap_rate(uint64_t requested) {
  return hw::snap_rate(requested, {250000000, 125000000, 25000000, 12500000, 6250000}, 2500000);
}

Settings build_settings(const CaptureStart& start, uint64_t samples) {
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

// A serial of no family is served here and has the same limits.
ModelLimits Driver::limits(std::string_view serial) const { return table_limits(DeviceFamily::egret, serial); }

Result<OpenDeviceRef, std::string> Driver::open(const CaptureStart& start, CaptureHost&) const {
  if (!link_) return err(std::string(kNoDriverText));
  return link_->open(start.serial);
}

StartOutcome Driver::start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const {
  const Settings s = build_settings(start, sample_count(start.samples, limits(start.serial).default_samples));
  return StartedCapture{link_->start_capture(std::move(device), s, start.data_gen, host.demo_thread_starter()), s.sample_rate, s.samples};
}

}  // namespace quarvel::hw::egret
