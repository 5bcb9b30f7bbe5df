// How Plovers are found: USB serial ports whose device serial begins
// 1003250, one entry per device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "hw/driver/scan_outcome.h"
#include "hw/model_table/device_family.h"
#include "platform/serial_ports.h"

namespace quarvel::hw::plover {

inline constexpr std::string_view kSerialPrefix = kPloverPrefix;
inline constexpr std::string_view kListingName = "Plover";

std::vector<std::string> scan(std::vector<platform::UsbSerialPort> ports, std::string_view prefix);

// The Plover's part of a hot-plug pass: the serials listed, each named
// "Plover".
ScanOutcome scan_outcome(const Result<std::vector<std::string>, std::string>& serials);

}  // namespace quarvel::hw::plover
