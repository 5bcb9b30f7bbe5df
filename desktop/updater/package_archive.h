// Release packages (tar, compressed or not, or zip) checked and unpacked
// with libarchive. Nothing may land outside the target folder: entries with
// absolute paths or "..", links that point out, and entries written through
// a link of the package refuse the whole package.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarvel::desktop {

// `strip` leading path parts are dropped from every entry, as tar's
// --strip-components does; the check judges the paths as they will land.
// None when the package is sound, else the refusal text.
std::optional<std::string> check_package(const std::filesystem::path& package, int strip = 0);

// Unpacks a package into `target`, a folder made for it (empty, so no link
// but the package's own is inside), after checking it. The refusal or
// the failure text on error; `target` may then hold part of the content.
std::optional<std::string> unpack_package(const std::filesystem::path& package, const std::filesystem::path& target,
                                          int strip = 0);

}  // namespace quarvel::desktop
