#include "scriptlib/proxy.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/text.h"

namespace quarvel::scriptlib {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits an accepted address into the pieces the HTTP client takes.
void split_credentials(ResolvedProxy& r) {
  const std::string& a = *r.address;
  const std::size_t sep = a.find("://");
  const std::size_t at = a.rfind('@');
  if (at == std::string::npos || at < sep) {
    r.proxy_url = a;
    return;
  }
  const std::string info = a.substr(sep + 3, at - sep - 3);
  const std::size_t colon = info.find(':');
  r.user = info.substr(0, colon);
  if (colon != std::string::npos) r.password = info.substr(colon + 1);
  r.proxy_url = a.substr(0, sep + 3) + a.substr(at + 1);
}

void accept(ResolvedProxy& r, std::string address) {
  r.display = mask_proxy_password(address);
  r.address = std::move(address);
  split_credentials(r);
}

std::optional<std::string> env_value(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  std::string t(trim(*v));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

Result<std::string, std::string> parse_proxy_address(std::string_view text) {
  std::string_view t = trim(text);
  while (t.ends_with('/')) t.remove_suffix(1);
  if (t.empty()) return err(std::string("empty address"));
  const std::size_t sep = t.find("://");
  if (sep == std::string_view::npos) return fmt::format("http://{}", t);
  const std::string scheme = lower(t.substr(0, sep));
  if (scheme == "http") return fmt::format("http://{}", t.substr(sep + 3));
  if (scheme == "socks" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5")
    return err(std::string("SOCKS proxies are not supported"));
  return err(fmt::format("unsupported scheme \"{}\"", scheme));
}

std::string mask_proxy_password(std::string_view address) {
  const std::size_t sep = address.find("://");
  if (sep == std::string_view::npos) return std::string(address);
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at < sep + 3) return std::string(address);
  std::string_view info = address.substr(sep + 3, at - sep - 3);
  std::string_view user = info.substr(0, info.find(':'));
  return fmt::format("{}://{}:***@{}", address.substr(0, sep), user, address.substr(at + 1));
}

ResolvedProxy resolve_proxy(const ProxySettings& s, const EnvLookup& env) {
  ResolvedProxy r;
  switch (s.mode) {
    case ProxyMode::direct:
      return r;
    case ProxyMode::manual: {
      const std::string host(trim(s.host));
      if (host.empty()) {
        r.note = "No proxy host set: connections go direct.";
        return r;
      }
      if (s.user.find(':') != std::string::npos) {
        r.note = "A proxy username cannot contain ':'.";
        return r;
      }
      std::string text;
      if (!s.user.empty()) text = fmt::format("{}:{}@", s.user, s.password);
      text += host;
      if (s.port != 0) text += fmt::format(":{}", s.port);
      auto parsed = parse_proxy_address(text);
      if (!parsed) {
        r.note = parsed.error();
        return r;
      }
      accept(r, std::move(*parsed));
      if (s.port == 0) r.note = "No proxy port set: port 80 is assumed.";
      return r;
    }
    case ProxyMode::system: {
      std::optional<std::string> candidate;
      for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY"})
        if ((candidate = env_value(env, name))) break;
      if (!candidate) return r;
      auto parsed = parse_proxy_address(*candidate);
      if (!parsed) {
        r.note = fmt::format("System proxy \"{}\" unusable: {}.", mask_proxy_password(*candidate), parsed.error());
        return r;
      }
      accept(r, std::move(*parsed));
      for (const char* name : {"no_proxy", "NO_PROXY"})
        if ((r.no_proxy = env_value(env, name))) break;
      return r;
    }
  }
  return r;
}

}  // namespace quarvel::scriptlib
