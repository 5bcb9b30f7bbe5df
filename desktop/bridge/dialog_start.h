// Where a file dialog opens: the folder of the path the page names (the
// workspace's own file), else the last folder used, else the home folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::desktop {

struct DialogStart {
  std::filesystem::path folder;
  std::string name;  // proposed file name of a save dialog; empty for none
};

// `default_path` is what the page asked for: empty, a bare file name, or an
// absolute path of a file or folder. Only existing folders are chosen.
DialogStart dialog_start(std::string_view default_path, const std::optional<std::filesystem::path>& last_folder,
                         const std::filesystem::path& home);

// The folder a dialog's answer leaves as the last one used.
std::filesystem::path folder_of_pick(const std::filesystem::path& picked, bool directory);

}  // namespace quarvel::desktop
