// Opening a library script in an outside editor: the editor found on PATH
// ("code"), one configured locally (QUARVEL_EDITOR), or the desktop's
// associated program (xdg-open). A client only picks among those.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quarvel::scriptlib {

std::optional<std::filesystem::path> find_vscode();

// The editor the user configured on this machine, if any.
std::optional<std::filesystem::path> configured_editor();

Result<void, std::string> open_in_vscode(const std::filesystem::path& script, std::optional<std::string_view> editor);

Result<void, std::string> spawn_editor(const std::filesystem::path& program, const std::filesystem::path& script);

}  // namespace quarvel::scriptlib
