#include "hw/heron/driver.h"

#include <algorithm>

namespace quarvel::hw::heron {

StateEdge state_edge(bool state_mode, const std::optional<std::string>& edge) {
  if (!state_mode) return StateEdge::timing;
  if (edge == "dual") return StateEdge::dual;
  if (edge == "falling") return StateEdge::falling;
  return StateEdge::rising;
}

Settings build_settings(const CaptureStart& start, uint64_t samples) {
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

ModelLimits Driver::limits(std::string_view serial) const { return table_limits(DeviceFamily::heron, serial); }

Result<OpenDeviceRef, std::string> Driver::open(const CaptureStart& start, CaptureHost&) const {
  if (!link_) return err(std::string(kNoDriverText));
  return link_->open(start.serial);
}

StartOutcome Driver::start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const {
  const Settings s = build_settings(start, sample_count(start.samples, limits(start.serial).default_samples));
  return StartedCapture{link_->start_capture(std::move(device), s, start.data_gen, host.demo_thread_starter()), s.sample_rate, s.samples};
}

}  // namespace quarvel::hw::heron
