/*
 * Works out how the program was installed from marker files beside its executable. portable.txt is
 * looked for first and wins; otherwise the prefix file must hold an absolute path, and failing
 * that the default result is returned.
 */
#include "desktop/updater/install_kind.h"

#include <fstream>
#include <iterator>

namespace quarvel::desktop {
namespace fs = std::filesystem;

std::string_view install_kind_name(InstallKind k) {
  switch (k) {
    case InstallKind::Script: return "script";
    case InstallKind::Nsis: return "nsis";
    case InstallKind::App: return "app";
    case InstallKind::Portable: return "portable";
    case InstallKind::Unknown: break;
  }
  return "unknown";
}

InstallInfo detect_install_kind(const std::optional<fs::path>& executable) {
  if (!executable || !executable->has_parent_path()) return {};
  const fs::path folder = executable->parent_path();
  std::error_code ec;
  // Links are not followed, so even a dangling link named portable.txt counts as present.
  if (fs::symlink_status(folder / "portable.txt", ec).type() != fs::file_type::not_found && !ec)
    return {InstallKind::Portable, std::nullopt};
  std::ifstream in(folder / kInstallPrefixFile, std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (first != std::string::npos) text = text.substr(first, last - first + 1);
    else text.clear();
    // Outer whitespace, such as a final newline, is already trimmed. Blank or relative text falls
    // through to the default.
    if (!text.empty() && fs::path(text).is_absolute()) return {InstallKind::Script, fs::path(text)};
  }
  return {};
}

}  // namespace quarvel::desktop
