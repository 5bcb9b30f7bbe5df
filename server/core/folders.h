// The server's folders on disk: the data folder and what lies below it, and
// the script library folder with its setting file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace quarvel {

// An environment variable's value; none when unset, not valid UTF-8, or only
// white space. A value that passes is returned untrimmed.
std::optional<std::string> env_value(std::string_view name);

std::filesystem::path data_dir();  // decided once, at first use
std::filesystem::path logs_dir();
std::filesystem::path autosave_dir();
std::filesystem::path scripts_dir();  // evaluated anew on every call
std::optional<std::filesystem::path> scripts_dir_setting();
bool scripts_dir_pinned();
// Stores the chosen library folder; none clears the setting.
Result<void, std::error_code> set_scripts_dir(const std::optional<std::filesystem::path>& folder);

// The rules behind the functions above, with their inputs made explicit.
namespace folder_rules {

struct DataDirInputs {
  std::optional<std::string> env_data_dir;             // QUARVEL_DATA_DIR
  std::optional<std::filesystem::path> executable;     // the running program
  std::optional<std::filesystem::path> local_app_data; // the per-user known folder
};

std::filesystem::path default_data_dir(const std::optional<std::filesystem::path>& local_app_data);
std::filesystem::path data_dir(const DataDirInputs& in);

struct ScriptsDirInputs {
  std::optional<std::string> env_scripts_dir;  // QUARVEL_SCRIPTS_DIR
  std::optional<std::filesystem::path> setting;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> local_app_data;
};

std::filesystem::path scripts_dir(const ScriptsDirInputs& in);
std::optional<std::filesystem::path> read_scripts_dir_setting(const std::filesystem::path& data_dir);
Result<void, std::error_code> write_scripts_dir_setting(const std::filesystem::path& data_dir,
                                                        const std::optional<std::filesystem::path>& folder);

}  // namespace folder_rules
}  // namespace quarvel
