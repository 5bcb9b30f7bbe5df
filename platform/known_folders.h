// Per-user folders. On Linux the "local application data" folder is
// $XDG_DATA_HOME, else $HOME/.local/share.
#pragma once

#include <filesystem>
#include <optional>

namespace quarvel::platform {

std::optional<std::filesystem::path> local_app_data_folder();
std::optional<std::filesystem::path> user_profile_folder();

}  // namespace quarvel::platform
