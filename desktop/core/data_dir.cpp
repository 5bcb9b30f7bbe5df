/*
 * Picks the data folder from three sources in a fixed order: the environment variable, a marker
 * file beside the executable, then the per-user folder. data_dir_from ranks inputs it is handed,
 * so the rule can be run without reading the environment, though the marker check still looks at
 * the disk. gui_data_dir gathers the real inputs and keeps the first result for the life of the
 * process.
 */
#include "desktop/core/data_dir.h"

#include <cstdlib>
#include <system_error>

namespace quarvel::desktop {
namespace fs = std::filesystem;

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    // 0xC0 and 0xC1 could start nothing but overlong two-byte forms, so leaving them out here
    // means the later check needs lengths 3 and 4 alone.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    // A sequence cut off by the end of the text is refused before s[i + k] could read past it.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Bytes E2 82 AC give 0x2, then 0x82, then 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points above U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::optional<std::string> data_dir_env() {
  const char* v = std::getenv("QUARVEL_DATA_DIR");
  if (!v) return std::nullopt;
  std::string_view s(v);
  // An unusable value counts as unset, so the choice falls through to the marker and the per-user
  // folder.
  if (!is_valid_utf8(s) || trim(s).empty()) return std::nullopt;
  return std::string(s);
}

namespace {
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // relative XDG values are to be ignored
  return p;
}
}  // namespace

std::optional<fs::path> local_app_data_folder() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

// The marker entry itself is examined, not what it links to, so a dangling link still counts. A
// check that fails is treated as no marker.
std::optional<fs::path> portable_data_dir_from(const std::optional<fs::path>& executable) {
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  const auto folder = executable->parent_path();
  std::error_code ec;
  // Any kind of entry named portable.txt is the marker.
  if (fs::symlink_status(folder / "portable.txt", ec).type() == fs::file_type::not_found || ec)
    return std::nullopt;
  return folder / "data";
}

fs::path data_dir_from(const DataDirInputs& in) {
  if (in.env_data_dir) return fs::path(*in.env_data_dir);
  if (auto portable = portable_data_dir_from(in.executable)) return *portable;
  // With no per-user folder the result is relative to the current directory.
  return in.local_app_data.value_or(fs::path(".")) / "Morvane" / "Quarvel-v6";
}

const fs::path& gui_data_dir() {
  static const fs::path dir = data_dir_from({
      .env_data_dir = data_dir_env(),
      .executable = executable_path(),
      .local_app_data = local_app_data_folder(),
  });
  return dir;
}

std::optional<fs::path> portable_data_dir() { return portable_data_dir_from(executable_path()); }

}  // namespace quarvel::desktop
