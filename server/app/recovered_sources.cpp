/*
 * Remembers one file per workspace id and deletes it on release, provided it lies inside the
 * autosave folder.
 */
#include "app/recovered_sources.h"

#include <optional>
#include <system_error>

namespace quarvel::app {
namespace fs = std::filesystem;

bool lies_inside(const fs::path& path, const fs::path& folder) {
  // Works on the path text alone: "/a/b/../c" becomes "/a/c", and symbolic links are not resolved.
  const fs::path p = path.lexically_normal(), f = folder.lexically_normal();
  if (!p.is_absolute() || !f.is_absolute()) return false;
  const fs::path rel = p.lexically_relative(f);
  // A first part of ".." means outside, and "." means the folder itself, which does not count as
  // inside.
  return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

void RecoveredSources::remember(uint64_t workspace_id, fs::path file) {
  files_.with([&](auto& m) { m[workspace_id] = std::move(file); });
}

void RecoveredSources::release(uint64_t workspace_id, const fs::path& autosave_dir) {
  std::optional<fs::path> file = files_.with([&](auto& m) -> std::optional<fs::path> {
    auto it = m.find(workspace_id);
    if (it == m.end()) return std::nullopt;
    fs::path p = std::move(it->second);
    // Forgotten before the folder check, so a second release of the same id does nothing.
    m.erase(it);
    return p;
  });
  if (!file || !lies_inside(*file, autosave_dir)) return;
  std::error_code ec;
  fs::remove(*file, ec);
}

}  // namespace quarvel::app
