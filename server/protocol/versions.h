// Build constants the server reports about itself: in server_info, the
// start-up banner and the diagnostic report.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarvel {

inline constexpr std::uint32_t PROTOCOL_VERSION = 8;
inline constexpr std::uint32_t SCRIPT_API_VERSION = 3;
inline constexpr std::string_view SERVER_VERSION = "6.0.19";
inline constexpr std::string_view BUILD_COMMIT = "cd25eab-dirty";
inline constexpr std::string_view BUILD_DATE = "2026-10-03";
inline constexpr std::string_view SDK_VERSION = "0.2.8";

}  // namespace quarvel
