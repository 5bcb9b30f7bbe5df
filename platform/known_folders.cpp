/*
 * Derives per-user folders from the environment alone, without checking that they exist.
 */
#include "platform/known_folders.h"

#include <cstdlib>

namespace quarvel::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // Unset and empty count the same.
  if (!v || !*v) return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // XDG says relative values are ignored
  return p;
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
  // With a relative XDG_DATA_HOME of "data" and HOME at /home/u, the result is
  // /home/u/.local/share.
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> user_profile_folder() { return absolute_env("HOME"); }

}  // namespace quarvel::platform
