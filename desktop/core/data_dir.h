// The desktop program's data folder. The server uses the same rule and is
// handed the result, so both programs share one folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarvel::desktop {

struct DataDirInputs {
  std::optional<std::string> env_data_dir;              // QUARVEL_DATA_DIR as set
  std::optional<std::filesystem::path> executable;      // the running program
  std::optional<std::filesystem::path> local_app_data;  // the per-user known folder
};

// The rule with its inputs made explicit.
std::filesystem::path data_dir_from(const DataDirInputs& in);
std::optional<std::filesystem::path> portable_data_dir_from(const std::optional<std::filesystem::path>& executable);

// Decided once, at first use, from this process's environment.
const std::filesystem::path& gui_data_dir();
std::optional<std::filesystem::path> portable_data_dir();

// Linux stand-ins for the known folders: $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> local_app_data_folder();
std::optional<std::filesystem::path> executable_path();

// QUARVEL_DATA_DIR when set, valid UTF-8 and not only white space; untrimmed.
std::optional<std::string> data_dir_env();

bool is_valid_utf8(std::string_view s);
std::string_view trim(std::string_view s);

}  // namespace quarvel::desktop
