// One server per data folder. Two servers on one folder would each take the
// other's live autosaves for a crashed session's, and discarding them would
// delete work still being written. A server holds "server.lock" in its data
// folder for its whole life (an advisory lock the kernel lets go when the
// process ends, however it ends); a second server refuses to start. The
// desktop program's own lock is "instance.lock" in the same folder: the two
// never meet.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quarvel::app {

inline constexpr std::string_view kServerLockFile = "server.lock";

struct DataFolderHeld {
  std::optional<long> holder_pid;  // as the holder wrote it, when readable
};

struct DataFolderLockError {
  enum class Kind { held, unusable } kind = Kind::unusable;
  DataFolderHeld held;
  std::string message;  // for unusable: why the lock file could not be used
};

// Takes the lock of `data_dir` (created when missing) and keeps it until the
// process ends; the lock file then holds this process's id.
Result<void, DataFolderLockError> hold_data_folder(const std::filesystem::path& data_dir);

// "not starting: " text of a folder another server holds.
std::string data_folder_held_text(const std::filesystem::path& data_dir, const DataFolderHeld& held);

}  // namespace quarvel::app
