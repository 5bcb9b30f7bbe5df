// What the workspace asks of one device family's driver (and of the demo
// device): its limits by serial, the checks and settings of a capture start,
// opening, starting a capture or a pattern output, and firmware updates.
// A driver holds no state of its own between calls: many workspaces share it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "hw/capture_start.h"
#include "hw/common_settings.h"
#include "hw/open_device.h"

namespace quarvel::hw {

enum class FirmwareError : uint8_t { not_available };
std::string_view firmware_error_text(FirmwareError e);

class Driver {
 public:
  virtual ~Driver() = default;

  virtual ModelLimits limits(std::string_view serial) const = 0;
  // Whether a "generation" request starts this device's pattern output.
  virtual bool outputs_patterns() const { return false; }

  // The checks that need no open device, and what the start must take from
  // the workspace before the device is opened.
  virtual std::optional<Refusal> prepare(CaptureStart& start, CaptureHost& host) const { return std::nullopt; }
  // One attempt; the error text is the driver's.
  virtual Result<OpenDeviceRef, std::string> open(const CaptureStart& start, CaptureHost& host) const = 0;
  // The family's checks on the open device, its settings, and the start. A
  // refusal closes the device first.
  virtual StartOutcome start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const = 0;
  virtual StartOutcome start_pattern_output(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const;

  virtual Result<void, FirmwareError> update_firmware(const std::string& serial, std::span<const uint8_t> image) const {
    return err(FirmwareError::not_available);
  }
};

// The text of an open without a driver for the device in this build.
inline constexpr std::string_view kNoDriverText = "no driver for this device is part of this build";

}  // namespace quarvel::hw
