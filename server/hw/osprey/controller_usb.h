// The Osprey controller's configuration interface on the USB host: listing
// the controllers and opening one by serial with its interface claimed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/osprey/probe_utils.h"
#include "hw/transports/usb/usb_host.h"

namespace quarvel::hw::osprey {

inline constexpr uint8_t kControllerInterface = 2;
inline constexpr uint8_t kControllerOut = 0x04;
inline constexpr uint8_t kControllerIn = 0x84;

// The serials of the attached controllers, in the library's order, or the
// text of the USB error.
Result<std::vector<std::string>, std::string> list_controllers(UsbHost& host);
Result<std::vector<std::string>, std::string> list_controllers();

struct ControllerUsbError {
  enum class Kind : uint8_t { not_found, usb } kind = Kind::usb;
  std::string detail;  // the serial, or the USB error's text
  // "Osprey controller {} not found on USB" or "USB error: {}".
  std::string text() const;
  bool operator==(const ControllerUsbError&) const = default;
};

// The first controller whose serial equals `serial` byte for byte, opened
// with its configuration interface claimed.
Result<std::unique_ptr<UsbInterface>, ControllerUsbError> open_controller(UsbHost& host, const std::string& serial);

}  // namespace quarvel::hw::osprey
