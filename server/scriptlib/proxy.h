// The proxy decision of every download: direct, the system's proxy (from the
// environment on this platform) or one given by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "model/proxy_mode.h"

namespace quarvel::scriptlib {

struct ProxySettings {
  ProxyMode mode = ProxyMode::system;
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string password;  // never logged, never sent
};

struct ResolvedProxy {
  std::optional<std::string> address;  // "http://[user:password@]host[:port]"
  std::optional<std::string> display;  // the address with the password masked
  std::optional<std::string> note;
  // Given to the HTTP client as separate options, so the password never
  // travels inside an address text.
  std::string proxy_url;  // "http://host[:port]"
  std::string user;
  std::string password;
  std::optional<std::string> no_proxy;  // the system's exclusions, system mode only
};

// Looks up an environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

ResolvedProxy resolve_proxy(const ProxySettings& settings, const EnvLookup& env = process_environment());

Result<std::string, std::string> parse_proxy_address(std::string_view text);
std::string mask_proxy_password(std::string_view address);

}  // namespace quarvel::scriptlib
