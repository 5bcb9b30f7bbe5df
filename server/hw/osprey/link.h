// The Osprey's device link: what the driver needs of the USB side and of the
// configuration link. The real link is transport_link.h's, over the controller
// on the USB host; tests stand in for it.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "device/capture_session.h"
#include "hw/driver/capture_start.h"
#include "hw/driver/device_calls.h"
#include "hw/driver/open_device.h"
#include "hw/osprey/probe_checks.h"
#include "hw/osprey/settings.h"

namespace quarvel::hw::osprey {

// An open Osprey tells the latest status of its configuration link.
class Device : public virtual OpenDevice {
 public:
  // None before the first status.
  virtual std::optional<ProbeStatus> probe_status() const = 0;
};

class Link {
 public:
  virtual ~Link() = default;
  // Tries a few times itself, telling `recovering` each time it recovers
  // the USB connection. The device opened is an osprey::Device.
  virtual Result<OpenDeviceRef, std::string> open(const std::string& serial, const RecoveryReporter& recovering) = 0;
  // Takes the device; one store per channel. The session starts the pattern
  // output on the trigger when a job is given and the settings ask for it.
  virtual CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                                       std::optional<PatternJob> pattern_job) = 0;

  // The device calls beyond capture; a link without them answers not_available.
  virtual DeviceCall<std::vector<InfoRow>> device_info(const std::string& serial) { return not_available(); }
  virtual DeviceCall<std::vector<firmware::FirmwareImageRow>> firmware_status(const std::string& serial,
                                                                             const firmware::FirmwarePackage& package) {
    return not_available();
  }
  virtual DeviceCall<void> update_firmware(const std::string& serial, const FirmwareUpdate& update) {
    return not_available();
  }
  virtual DeviceCall<void> set_device_serial(const std::string& serial, const std::string& new_serial) {
    return not_available();
  }
  virtual DeviceCall<void> ftdi_reset(const std::string& serial, const BridgeReset& reset) { return not_available(); }
};

}  // namespace quarvel::hw::osprey
