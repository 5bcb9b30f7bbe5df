/*
 * Connects the Egret family to the generic driver: it turns a capture start into device settings
 * and answers the information and firmware calls. Settings are built without touching a device, by
 * running the request's optional fields through shared helpers that fill in defaults. The device
 * calls need a link and otherwise answer that they are not available. They open the device for the
 * length of the call, and their errors become failure texts.
 */
#include "hw/egret/driver.h"

#include <algorithm>
#include <chrono>

#include "hw/egret/device.h"
#include "hw/egret/firmware.h"
#include "hw/egret/status_word.h"

namespace quarvel::hw::egret {

// The family's own rate table goes into the shared rounding, which picks the supported rate at or
// below the request: 130000000 gives 125000000.
uint64_t snap_rate(uint64_t requested) { return hw::snap_rate(requested, kRates, kLowestRate); }

Settings Family::build_settings(const CaptureStart& start, uint64_t samples) {
  const CaptureRequest& req = start.request;
  Settings s;
  // Without a requested rate the maximum is used, and the result is still snapped to the table.
  s.sample_rate = snap_rate(requested_rate(start.sample_rate, kMaxSampleRate));
  s.samples = samples;
  s.pre_trigger = pre_trigger_fraction(req.trigger);
  for (size_t i = 0; i < 3; ++i) s.thresholds_mv[i] = threshold_mv_entry(req.logic_levels, i);
  // Asking for exactly as many entries as the array holds keeps the copy below within bounds,
  // however many the request lists.
  const auto industrial = industrial_settings(req.industrial, s.industrial.size());
  std::copy(industrial.begin(), industrial.end(), s.industrial.begin());
  // Outside state mode this is timing whatever edge was requested. The capture loop relies on that
  // value to decide whether silence counts as a stall.
  s.state_edge = state_edge(start.state_mode, req.state_edge);
  s.normal_mode = start.normal_mode;
  s.trigger = start.trigger;
  return s;
}


DeviceCall<std::vector<InfoRow>> Driver::device_info(const std::string& serial) const {
  if (!link_) return not_available();
  auto opened = link_->open(serial);
  if (!opened) return err(DeviceCallFailure{DeviceCallError::failed, opened.error()});
  // Only a view for the family check; opened keeps ownership and closes the device on return.
  auto* d = dynamic_cast<EgretDevice*>(opened->get());
  if (!d) return err(DeviceCallFailure{DeviceCallError::failed, "the device is not an Egret"});
  // Reads the raw status instead of the driver's StatusFields because the hardware version is
  // shown too, and the conversion to those fields does not carry it over.
  auto status = read_gpio_until(d->status_link(), std::chrono::seconds(2));
  if (!status) return err(DeviceCallFailure{DeviceCallError::failed, status.error().message()});
  const bool locked = status->clock_locked;
  return std::vector<InfoRow>{
      {"Software version", std::to_string(status->firmware_version), {}, false},
      {"Hardware version", std::to_string(status->hardware_version), {}, false},
      {"Sampling clock", locked ? "locked" : "NOT locked", locked, false},
  };
}

// The firmware calls open the device themselves, through the D3XX library.
DeviceCall<std::vector<firmware::FirmwareImageRow>> Driver::firmware_status(
    const std::string& serial, const firmware::FirmwarePackage& package) const {
  if (!link_) return not_available();
  auto status = check_firmware(serial, package);
  if (!status) return err(DeviceCallFailure{DeviceCallError::failed, status.error().message()});
  return std::move(status->images);
}

DeviceCall<void> Driver::update_firmware(const std::string& serial, const FirmwareUpdate& update) const {
  if (!link_) return not_available();
  // Finding nothing newer in the package also counts as success, so a good result does not prove
  // that the flash was written.
  auto done = egret::update_firmware(serial, update.package, update.force, update.progress, update.cancelled);
  if (!done) return err(DeviceCallFailure{DeviceCallError::failed, done.error().message()});
  return {};
}

}  // namespace quarvel::hw::egret
