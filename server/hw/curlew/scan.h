// How Curlews are found: D2XX devices whose serial begins with one of the
// four models' prefixes, listed under the model's name. While a D2XX device
// is open they are not listed, and the previous Curlew entries stay.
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

// The Curlew's part of a hot-plug pass, `claimed` the count of open D2XX
// devices; what `list` gives is named by the model.
ScanOutcome scan_outcome(size_t claimed, const D2xxListing& list, const std::optional<ScannedDevices>& previous);

}  // namespace quarvel::hw::curlew
