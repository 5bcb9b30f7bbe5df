#include "hw/driver.h"

namespace quarvel::hw {

std::string_view firmware_error_text(FirmwareError e) {
  switch (e) {
    case FirmwareError::not_available: return "firmware updates are not part of this build";
  }
  return "firmware updates are not part of this build";
}

StartOutcome Driver::start_pattern_output(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const {
  // Only a family that outputs patterns is asked; any other captures.
  return start_capture(std::move(device), start, host);
}

}  // namespace quarvel::hw
