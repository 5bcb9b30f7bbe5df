/*
 * Decides from the Origin values of a handshake whether it is served. The allowed list is the
 * desktop origin plus the entries of an environment variable, and a value must equal one of them
 * exactly.
 */
#include "session/origin_check.h"

#include <algorithm>
#include <cstdlib>

namespace quarvel::session {
namespace {

// Strips spaces and tabs only. The result points into the caller's text.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> allowed_origins(std::optional<std::string_view> extra) {
  std::vector<std::string> out{std::string(kDesktopOrigin)};
  if (!extra) return out;
  std::string_view rest = *extra;
  while (true) {
    const size_t comma = rest.find(',');
    // Without a further comma, npos makes substr take the whole rest, so the last entry is handled
    // before the loop ends.
    std::string_view entry = trimmed(rest.substr(0, comma));
    if (!entry.empty()) out.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

const std::vector<std::string>& configured_origins() {
  // Built once, so a later change of the variable has no effect until a restart.
  static const std::vector<std::string> origins = [] {
    const char* env = std::getenv("QUARVEL_ALLOWED_ORIGINS");
    return allowed_origins(env ? std::optional<std::string_view>(env) : std::nullopt);
  }();
  return origins;
}

bool origin_allowed(const std::vector<std::string_view>& origins, const std::vector<std::string>& allowed) {
  if (origins.empty()) return true;
  // Two fields are refused even when both hold an allowed value.
  if (origins.size() > 1) return false;
  const std::string_view origin = trimmed(origins.front());
  return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

}  // namespace quarvel::session
