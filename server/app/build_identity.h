// The build's identity: the values the banner, `server_info` and the
// diagnostic report show. One source: the protocol's build constants.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/versions.h"

namespace quarvel::app {

inline constexpr std::string_view kServerVersion = SERVER_VERSION;
inline constexpr std::string_view kBuildCommit = BUILD_COMMIT;
inline constexpr std::string_view kBuildDate = BUILD_DATE;
inline constexpr uint32_t kProtocolVersion = PROTOCOL_VERSION;
inline constexpr uint32_t kScriptApiVersion = SCRIPT_API_VERSION;
inline constexpr std::string_view kSdkVersion = SDK_VERSION;

}  // namespace quarvel::app
