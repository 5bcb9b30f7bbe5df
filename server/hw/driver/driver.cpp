#include "hw/driver/driver.h"

namespace quarvel::hw {

std::string DeviceCallFailure::message() const {
  switch (kind) {
    case DeviceCallError::not_available: return "not available for this device in this build";
    case DeviceCallError::cancelled: return "cancelled";
    case DeviceCallError::failed: return text;
  }
  return text;
}

StartOutcome Driver::start_pattern_output(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const {
  // Only a family that outputs patterns is asked; any other captures.
  return start_capture(std::move(device), start, host);
}

}  // namespace quarvel::hw
