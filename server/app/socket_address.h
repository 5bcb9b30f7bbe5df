// The listen address as a socket address, and the address the busy-port
// probe dials for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "core/result.h"

namespace quarvel::app {

using Endpoint = boost::asio::ip::tcp::endpoint;

inline constexpr std::string_view kInvalidAddressSyntax = "invalid socket address syntax";

// Decimal digits only (leading zeros allowed), at most 65535.
std::optional<uint16_t> parse_port(std::string_view s);

// Numeric forms only: "a.b.c.d:port" or "[ipv6]:port". Host names are not
// resolved. The error is the parser's reason.
Result<Endpoint, std::string> parse_socket_address(std::string_view text);

// The unspecified addresses are dialled through loopback; every other
// address as it is.
Endpoint probe_address(const Endpoint& listen);

// IPv4 127.0.0.0/8 or IPv6 ::1; an IPv4 address mapped into IPv6 is not.
bool is_loopback(const boost::asio::ip::address& a);

}  // namespace quarvel::app
