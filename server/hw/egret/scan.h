// How Egrets are found: FT60x devices of every loaded D3XX library whose
// serial begins 100425. No D3XX listing runs while a data link is open.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "hw/model_table/device_family.h"
#include "hw/scan/device_scan.h"
#include "hw/transports/ftdi/d3xx.h"

namespace quarvel::hw::egret {

inline constexpr std::string_view kSerialPrefix = kEgretPrefix;

Result<std::vector<SerialAndDescription>, std::string> scan(const d3xx::ApiRef& library);

using D3xxListing = std::function<Result<std::vector<SerialAndDescription>, std::string>(size_t library)>;

// The Egret's part of a hot-plug pass: skipped while a D3XX handle is open
// (`open_handles`), and when there are libraries but none listed; the
// libraries' devices in order otherwise. A failed listing is not logged.
ScanOutcome scan_outcome(size_t open_handles, size_t libraries, const D3xxListing& list);

}  // namespace quarvel::hw::egret
