/*
 * Turns listen addresses in text form into endpoints, and picks the address to dial for a given
 * listen endpoint. A leading bracket selects the IPv6 path, anything else the IPv4 path; both hand
 * the port to `parse_port` and report the same reason for any failure.
 */
#include "app/socket_address.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace quarvel::app {
namespace asio = boost::asio;

std::optional<uint16_t> parse_port(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so the value is at most 65535 before the next step and 655359
    // after it, which cannot overflow 32 bits.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

Result<Endpoint, std::string> parse_socket_address(std::string_view text) {
  std::string reason(kInvalidAddressSyntax);
  std::string host;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    // A colon must follow the bracket directly: "[::1]5000" and "[::1]" are refused.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return err(reason);
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return err(reason);
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &a6, bytes.size());
    auto port = parse_port(port_text);
    if (!port) return err(reason);
    return Endpoint(asio::ip::address_v6(bytes), *port);
  }
  size_t colon = text.find(':');
  // Exactly one colon is allowed, so an IPv6 address without brackets, such as "::1:5000", fails
  // here.
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
    return err(reason);
  host = std::string(text.substr(0, colon));
  port_text = text.substr(colon + 1);
  // inet_pton takes only the four-part dotted form and refuses leading zeros.
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) != 1) return err(reason);
  auto port = parse_port(port_text);
  if (!port) return err(reason);
  // `s_addr` is in network byte order, while `address_v4` takes its number in host order.
  return Endpoint(asio::ip::address_v4(ntohl(a4.s_addr)), *port);
}

Endpoint probe_address(const Endpoint& listen) {
  auto a = listen.address();
  if (a.is_v4() && a.to_v4().is_unspecified()) return Endpoint(asio::ip::address_v4::loopback(), listen.port());
  if (a.is_v6() && a.to_v6().is_unspecified()) return Endpoint(asio::ip::address_v6::loopback(), listen.port());
  return listen;
}

bool is_loopback(const asio::ip::address& a) {
  if (a.is_v4()) return a.to_v4().is_loopback();
  return a.to_v6().is_loopback();
}

}  // namespace quarvel::app
