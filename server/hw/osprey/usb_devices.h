// The attached USB devices as the USB host library (libusb-1.0) lists them,
// and the Osprey controllers among them.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "hw/osprey/probe_utils.h"

namespace quarvel::hw::osprey {

// Serial numbers are read only for devices with the controller's ids (the
// others need not be opened); a device that cannot be opened reports none.
Result<std::vector<UsbDeviceRecord>, std::string> list_usb_devices();
Result<std::vector<std::string>, std::string> list_controllers();

}  // namespace quarvel::hw::osprey
