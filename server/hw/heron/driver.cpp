/*
 * Turns a capture request into the settings a Heron start needs, and reads a device's information
 * rows. The settings are built from the request alone, without touching a device, while the
 * information comes from a device opened for that one read.
 */
#include "hw/heron/driver.h"

#include <algorithm>

#include <fmt/format.h>

#include "hw/heron/device.h"

namespace quarvel::hw::heron {

Settings Family::build_settings(const CaptureStart& start, uint64_t samples) {
  const CaptureRequest& req = start.request;
  Settings s;
  s.samples = samples;
  s.pre_trigger = pre_trigger_fraction(req.trigger);
  for (size_t i = 0; i < 3; ++i) s.thresholds_mv[i] = threshold_mv_entry(req.logic_levels, i);
  const auto industrial = industrial_settings(req.industrial, s.industrial.size());
  // The list was asked for at the array's size, so the copy fits.
  std::copy(industrial.begin(), industrial.end(), s.industrial.begin());
  s.state_edge = state_edge(start.state_mode, req.state_edge);
  // A missing or out-of-range clock channel becomes the default; outside state mode the field
  // keeps its initial value.
  if (start.state_mode)
    s.state_clock_channel = req.state_clock_channel && *req.state_clock_channel < kDefaultClockChannel
                                ? *req.state_clock_channel
                                : kDefaultClockChannel;
  s.normal_mode = start.normal_mode;
  s.trigger = start.trigger;
  return s;
}

DeviceCall<std::vector<InfoRow>> Driver::device_info(const std::string& serial) const {
  if (!link_) return not_available();
  // The device is closed again when the reference goes, whatever the read gave.
  auto opened = link_->open(serial);
  if (!opened) return err(DeviceCallFailure{DeviceCallError::failed, opened.error()});
  // OpenDevice is a virtual base of HeronDevice, so a static_cast could not do this downcast.
  const auto* d = dynamic_cast<const HeronDevice*>(opened->get());
  if (!d) return err(DeviceCallFailure{DeviceCallError::failed, "the device is not a Heron"});
  return std::vector<InfoRow>{
      {"Software version", fmt::format("{}.{}", d->firmware_major, d->firmware_minor), {}, false},
      {"Board revision", d->revision_b ? "Rev B" : "Rev A", {}, false},
  };
}

}  // namespace quarvel::hw::heron
