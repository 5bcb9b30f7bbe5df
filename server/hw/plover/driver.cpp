#include "hw/plover/driver.h"

#include "hw/egret/settings.h"

namespace quarvel::hw::plover {

Settings build_settings(const CaptureStart& start, uint64_t samples) {
  const CaptureRequest& req = start.request;
  Settings s;
  s.sample_rate = egret::snap_rate(requested_rate(start.sample_rate, kMaxSampleRate));
  s.samples = samples;
  s.pre_trigger = pre_trigger_fraction(req.trigger);
  s.threshold_mv = threshold_mv_entry(req.logic_levels, 0);
  s.normal_mode = start.normal_mode;
  s.trigger = start.trigger;
  return s;
}

ModelLimits Driver::limits(std::string_view serial) const { return table_limits(DeviceFamily::plover, serial); }

Result<OpenDeviceRef, std::string> Driver::open(const CaptureStart& start, CaptureHost&) const {
  if (!link_) return err(std::string(kNoDriverText));
  return link_->open(start.serial);
}

StartOutcome Driver::start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost&) const {
  const Settings s = build_settings(start, sample_count(start.samples, limits(start.serial).default_samples));
  return StartedCapture{link_->start_capture(std::move(device), s, start.data_gen), s.sample_rate, s.samples};
}

}  // namespace quarvel::hw::plover
