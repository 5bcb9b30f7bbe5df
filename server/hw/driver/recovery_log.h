// The workspace log line of a USB connection recovered during an open,
// shared by every family whose open recovers it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quarvel::hw {

// `family` is the driver's lower-case log word.
inline std::string recovery_log_line(std::string_view family, uint32_t attempt, uint32_t attempts) {
  return fmt::format("{}: recovering the USB connection ({}/{})", family, attempt, attempts);
}

}  // namespace quarvel::hw
