// How Curlews are found: D2XX devices whose serial begins with one of the
// four models' prefixes, listed under the model's name.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hw/scan/device_scan.h"

namespace quarvel::hw::curlew {

bool owns_serial(std::string_view serial);
// "Curlew-1" to "Curlew-4" by the serial, else what the listing said.
std::string listing_name(std::string_view serial, std::string_view listed);
Result<std::vector<SerialAndDescription>, ListingError> scan(const std::variant<d2xx::ApiRef, std::string>& library);

}  // namespace quarvel::hw::curlew
