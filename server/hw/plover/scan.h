// How Plovers are found: USB serial ports whose device serial begins
// 1003250, one entry per device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hw/model_table/device_family.h"
#include "platform/serial_ports.h"

namespace quarvel::hw::plover {

inline constexpr std::string_view kSerialPrefix = kPloverPrefix;
inline constexpr std::string_view kListingName = "Plover";

std::vector<std::string> scan(std::vector<platform::UsbSerialPort> ports, std::string_view prefix);

}  // namespace quarvel::hw::plover
