// A USB host from a shared library named by QUARVEL_USB_HOST_LIB in place of
// libusb: the simulated bus of the end-to-end tests. The library exports
// `quarvel_usb_host`, returning a host that lives as long as the library.
#pragma once

#include <optional>
#include <string>

#include "hw/transports/usb/usb_host.h"

namespace quarvel::hw::osprey {

inline constexpr const char* kUsbHostEntry = "quarvel_usb_host";
using UsbHostEntry = UsbHost* (*)();

// None when the variable is not set; a host that fails every call with the
// loader's text when the library cannot be used.
UsbHost* library_usb_host();

}  // namespace quarvel::hw::osprey
