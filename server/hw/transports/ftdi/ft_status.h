// FT_STATUS codes and their names in the numbering of each FTDI library.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarvel::hw {

using FtStatus = uint32_t;
using FtHandle = void*;

inline constexpr FtStatus kFtOk = 0;

// D2XX names; any other code is "?".
std::string_view d2xx_status_name(FtStatus status);
// D3XX names; any other code is "UNKNOWN".
std::string_view d3xx_status_name(FtStatus status);

}  // namespace quarvel::hw
