// The build's identity: the values the banner, `server_info` and the
// diagnostic report show.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarvel::app {

inline constexpr std::string_view kServerVersion = "6.0.19";
inline constexpr std::string_view kBuildCommit = "cd25eab-dirty";
inline constexpr std::string_view kBuildDate = "2026-10-03";
inline constexpr uint32_t kProtocolVersion = 8;
inline constexpr uint32_t kScriptApiVersion = 3;
inline constexpr std::string_view kSdkVersion = "0.2.8";

}  // namespace quarvel::app
