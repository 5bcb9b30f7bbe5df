// Workspace files: saving a workspace to one, filling a workspace from one
// (the current archive or a file of the earlier major version), and copies
// of a workspace. Each runs on the caller's thread and changes only the
// workspace it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/result.h"
#include "project/archive/file_job_error.h"
#include "project/file_open.h"

namespace quarvel {
class Workspace;
}

namespace quarvel::project {

// Write the archive to `target` through its temporary file and rename it
// over the target. A save reports progress and on success makes the
// target the workspace's clean file (announced and logged); an autosave
// changes nothing of the file state. `cancelled` is looked at before each
// dump; a failed or cancelled save leaves the target as it was.
Result<void, FileJobError> save_to(Workspace& ws, const std::filesystem::path& target,
                                   const std::function<bool()>& cancelled);
Result<void, FileJobError> autosave_to(Workspace& ws, const std::filesystem::path& target,
                                       const std::function<bool()>& cancelled);
// Fills the workspace from the file (the "load" job). Everything is read
// and checked first, so a load that fails changes nothing; `adopt` makes
// the file the workspace's own.
Result<void, FileJobError> load(Workspace& ws, const std::filesystem::path& path, const std::filesystem::path& library,
                                bool adopt, const std::function<bool()>& cancelled);

// A copy under a new id: device, limits, capture data and settings,
// generation rows, markers and measures; no clients, in no registry. A
// running capture is copied as it stands, as a finished one.
std::shared_ptr<Workspace> duplicate(const Workspace& ws, uint64_t new_id);

}  // namespace quarvel::project
