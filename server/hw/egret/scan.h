// How Egrets are found: FT60x devices of a D3XX library whose serial begins
// 100425.
#pragma once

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

}  // namespace quarvel::hw::egret
