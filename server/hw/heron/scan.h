// How Herons are found: D2XX devices whose serial begins 100421. While a
// D2XX device is open they are not listed, and the previous Heron entries
// stay.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hw/model_table/device_family.h"
#include "hw/scan/device_scan.h"

namespace quarvel::hw::heron {

inline constexpr std::string_view kSerialPrefix = kHeronPrefix;

bool owns_serial(std::string_view serial);
Result<std::vector<SerialAndDescription>, ListingError> scan(const std::variant<d2xx::ApiRef, std::string>& library);

// The Heron's part of a hot-plug pass, `claimed` the count of open D2XX
// devices.
ScanOutcome scan_outcome(size_t claimed, const D2xxListing& list, const std::optional<ScannedDevices>& previous);

}  // namespace quarvel::hw::heron
