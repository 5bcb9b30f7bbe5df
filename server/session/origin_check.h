// Which browser pages may open a connection. A page in the user's browser
// could otherwise drive the server on the loopback address: a handshake
// whose Origin is not allowed is refused. Clients that send no Origin
// (native programs, scripts) are served.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::session {

// The desktop program's page.
inline constexpr std::string_view kDesktopOrigin = "quarvel://app";

// The desktop page's origin plus the comma-separated entries of `extra`
// (the value of QUARVEL_ALLOWED_ORIGINS), each trimmed; empty entries are skipped.
std::vector<std::string> allowed_origins(std::optional<std::string_view> extra);

// The list built from the environment at first use.
const std::vector<std::string>& configured_origins();

// `origins` holds the values of every Origin field of the request: none is
// served, exactly one allowed value is served, anything else is refused.
bool origin_allowed(const std::vector<std::string_view>& origins, const std::vector<std::string>& allowed);

}  // namespace quarvel::session
