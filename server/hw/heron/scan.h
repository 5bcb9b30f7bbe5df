// How Herons are found: D2XX devices whose serial begins 100421.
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

}  // namespace quarvel::hw::heron
