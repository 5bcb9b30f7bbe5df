/*
 * Decides what a page may reach: which windows and links are accepted, which URLs are the
 * program's own pages, and which files lie within granted scopes. Path checks all go through
 * in_scope, which resolves both sides before comparing them. FileScope collects grants at run time
 * behind a mutex.
 */
#include "desktop/bridge/grants.h"

#include <cctype>
#include <system_error>

namespace quarvel::desktop {
namespace fs = std::filesystem;

bool window_granted(std::string_view label) { return label == "main" || label.starts_with("view-"); }

bool link_allowed(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
}

std::optional<std::string> own_page_path(std::string_view url) {
  constexpr std::string_view own = "quarvel://app";
  if (url.starts_with(own) && (url.size() == own.size() || url[own.size()] == '/')) {
    url.remove_prefix(own.size());
    return url.empty() ? std::string("/") : std::string(url);
  }
  // A scheme is letters, digits, "+", "-" and "." before the first ":", and
  // that colon comes before any "/", "?" or "#" (RFC 3986).
  const auto colon = url.find(':');
  // In a/b:c the slash at 1 precedes the colon at 3, so it is a path. Without a slash, npos is the
  // largest value and the comparison holds.
  if (colon != std::string_view::npos && colon < url.find_first_of("/?#") && colon > 0) {
    const auto scheme = url.substr(0, colon);
    const bool letters = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                         scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
                             std::string_view::npos;
    if (letters) return std::nullopt;
  }
  if (url.starts_with("//")) return std::nullopt;  // another host
  return url.starts_with("/") ? std::string(url) : std::string("/").append(url);
}

namespace {

// Absolute, with `..` and every symbolic link of the existing part resolved.
std::optional<fs::path> resolved(const fs::path& p) {
  if (p.empty() || !p.is_absolute()) return std::nullopt;
  std::error_code ec;
  // The weak form accepts a path whose last parts do not exist yet, such as a file about to be
  // saved.
  auto r = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  return r;
}

}  // namespace

bool in_scope(const fs::path& target, const std::vector<Scope>& scopes) {
  const auto t = resolved(target);
  if (!t) return false;
  for (const auto& s : scopes) {
    const auto root = resolved(s.path);
    if (!root) continue;
    if (*t == *root) {
      if (s.self) return true;
      // A root without `self` may still be covered by a later scope, so the search goes on.
      continue;
    }
    if (!s.below) continue;
    const auto rel = t->lexically_relative(*root);
    // Compared by path parts, not text: from /a/b, the path /a/bc gives ../bc and is outside.
    if (!rel.empty() && *rel.begin() != "..") return true;
  }
  return false;
}

std::vector<Scope> open_path_scopes(const fs::path& local_data, const std::optional<fs::path>& resources) {
  std::vector<Scope> out{{local_data / "Morvane", true, true}};
  if (resources) out.push_back({*resources / "THIRD-PARTY.txt", true, false});
  return out;
}

std::vector<Scope> reveal_scopes(const fs::path& local_data) { return {{local_data / "Morvane", false, true}}; }

void FileScope::admit_file(const fs::path& p) {
  std::lock_guard lock(m_);
  scopes_.push_back({p, true, false});
}

void FileScope::admit_folder(const fs::path& p) {
  std::lock_guard lock(m_);
  scopes_.push_back({p, true, true});
}

bool FileScope::allows(const fs::path& p) const {
  // Held through the whole check, because an admit call may reallocate the vector.
  std::lock_guard lock(m_);
  return in_scope(p, scopes_);
}

}  // namespace quarvel::desktop
