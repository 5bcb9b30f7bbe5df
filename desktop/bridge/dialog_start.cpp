/*
 * Picks the opening folder and proposed name for a file dialog, and the folder to remember from
 * its answer.
 */
#include "desktop/bridge/dialog_start.h"

namespace quarvel::desktop {
namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& p) {
  std::error_code ec;
  // A relative path would be looked up from the working directory, so it is refused; a failed
  // lookup counts as no folder.
  return !p.empty() && p.is_absolute() && fs::is_directory(p, ec);
}

}  // namespace

DialogStart dialog_start(std::string_view default_path, const std::optional<fs::path>& last_folder,
                         const fs::path& home) {
  const fs::path asked(default_path);
  DialogStart start;
  if (is_folder(asked)) {
    start.folder = asked;
    return start;
  }
  // The name is kept even when its folder is not usable.
  start.name = asked.filename().string();
  if (asked.is_absolute() && is_folder(asked.parent_path())) start.folder = asked.parent_path();
  else if (last_folder && is_folder(*last_folder)) start.folder = *last_folder;
  else start.folder = home;
  return start;
}

fs::path folder_of_pick(const fs::path& picked, bool directory) {
  return directory ? picked : picked.parent_path();
}

}  // namespace quarvel::desktop
