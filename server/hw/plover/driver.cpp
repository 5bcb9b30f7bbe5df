/*
 * Fits the Plover to the common driver interface by building capture settings from a request and
 * answering the device calls. The calls answer not_available() when there is no link_. Firmware
 * work is passed on to the link, while device_info opens the device itself.
 */
#include "hw/plover/driver.h"

#include "hw/plover/device.h"

namespace quarvel::hw::plover {

// The hw:: prefix is needed, since the unqualified name would find this function and hide the
// shared one.
uint64_t snap_rate(uint64_t requested) { return hw::snap_rate(requested, kRates, kLowestRate); }

Settings Family::build_settings(const CaptureStart& start, uint64_t samples) {
  const CaptureRequest& req = start.request;
  Settings s;
  // The settings carry the snapped rate, not the requested one, because readout refuses a rate
  // that has no rate code.
  s.sample_rate = snap_rate(requested_rate(start.sample_rate, kMaxSampleRate));
  s.samples = samples;
  s.pre_trigger = pre_trigger_fraction(req.trigger);
  s.threshold_mv = threshold_mv_entry(req.logic_levels, 0);
  s.normal_mode = start.normal_mode;
  s.trigger = start.trigger;
  return s;
}

DeviceCall<std::vector<InfoRow>> Driver::device_info(const std::string& serial) const {
  if (!link_) return not_available();
  // The link is closed again when the reference goes.
  auto opened = link_->open(serial);
  if (!opened) return err(DeviceCallFailure{DeviceCallError::failed, opened.error()});
  // `opened` keeps ownership, so the pointer is good only within this call.
  auto* d = dynamic_cast<PloverDevice*>(opened->get());
  if (!d) return err(DeviceCallFailure{DeviceCallError::failed, "the device is not a Plover"});
  auto status = d->link.read_status();
  if (!status) return err(DeviceCallFailure{DeviceCallError::failed, status.error().message()});
  return std::vector<InfoRow>{{"Software version", std::to_string(status->firmware_version), {}, false}};
}

DeviceCall<std::vector<firmware::FirmwareImageRow>> Driver::firmware_status(
    const std::string& serial, const firmware::FirmwarePackage& package) const {
  if (!link_) return not_available();
  return link_->firmware_status(serial, package);
}

DeviceCall<void> Driver::update_firmware(const std::string& serial, const FirmwareUpdate& update) const {
  if (!link_) return not_available();
  return link_->update_firmware(serial, update);
}

}  // namespace quarvel::hw::plover
