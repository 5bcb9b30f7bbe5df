// What the workspace, the device jobs and the hot-plug monitor ask of one
// device family's driver (and of the demo device): its limits by serial,
// the checks and settings of a capture start, opening, starting a capture or
// a pattern output, listing, information, firmware, a new serial number and
// a bridge reset. A driver holds no state of its own between calls: many
// workspaces share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "hw/driver/capture_start.h"
#include "hw/driver/common_settings.h"
#include "hw/driver/device_calls.h"
#include "hw/driver/open_device.h"
#include "hw/driver/scan_outcome.h"

namespace quarvel::hw {

class Driver {
 public:
  virtual ~Driver() = default;

  virtual ModelLimits limits(std::string_view serial) const = 0;
  // Whether a "generation" request starts this device's pattern output.
  virtual bool outputs_patterns() const { return false; }
  // The family's own name for channel `n`; none: the workspace's numbering.
  virtual std::optional<std::string> channel_name(uint32_t n) const { return std::nullopt; }

  // The checks that need no open device, and what the start must take from
  // the workspace before the device is opened.
  virtual std::optional<Refusal> prepare(CaptureStart& start, CaptureHost& host) const { return std::nullopt; }
  // One attempt; the error text is the driver's.
  virtual Result<OpenDeviceRef, std::string> open(const CaptureStart& start, CaptureHost& host) const = 0;
  // The family's checks on the open device, its settings, and the start. A
  // refusal closes the device first.
  virtual StartOutcome start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const = 0;
  virtual StartOutcome start_pattern_output(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const;

  // The family's part of a hot-plug pass; `previous` is the list the pass
  // published last, none before the first.
  virtual DeviceCall<ScanOutcome> scan(const std::optional<ScannedDevices>& previous) const {
    return not_available();
  }
  // The lines of the device's information panel.
  virtual DeviceCall<std::vector<InfoRow>> device_info(const std::string& serial) const { return not_available(); }
  // One row per package image, in package order.
  virtual DeviceCall<std::vector<firmware::FirmwareImageRow>> firmware_status(
      const std::string& serial, const firmware::FirmwarePackage& package) const {
    return not_available();
  }
  virtual DeviceCall<void> update_firmware(const std::string& serial, const FirmwareUpdate& update) const {
    return not_available();
  }
  virtual DeviceCall<void> set_device_serial(const std::string& serial, const std::string& new_serial) const {
    return not_available();
  }
  virtual DeviceCall<void> ftdi_reset(const std::string& serial, const BridgeReset& reset) const {
    return not_available();
  }
};

// The text of an open without a driver for the device in this build.
inline constexpr std::string_view kNoDriverText = "no driver for this device is part of this build";

}  // namespace quarvel::hw
