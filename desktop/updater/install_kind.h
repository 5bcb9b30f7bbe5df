// How this copy of the program was installed, which decides how it updates.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::desktop {

enum class InstallKind { Script, Nsis, App, Portable, Unknown };

std::string_view install_kind_name(InstallKind k);

struct InstallInfo {
  InstallKind kind = InstallKind::Unknown;
  std::optional<std::filesystem::path> prefix;  // the recorded prefix of the script kind
};

// The file an install script leaves beside the program, holding the prefix
// it installed under.
inline constexpr std::string_view kInstallPrefixFile = "install-prefix.txt";

// Beside the executable: portable.txt makes a portable folder; else a
// recorded absolute prefix makes the script kind; else (a build folder, a
// distribution's package) the copy cannot update itself.
InstallInfo detect_install_kind(const std::optional<std::filesystem::path>& executable);

}  // namespace quarvel::desktop
