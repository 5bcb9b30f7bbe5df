// Workspace files of the earlier major version, opened and loaded like
// current archives: the summary a workspace is made from, and the import
// that fills it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"
#include "project/archive/archive_reader.h"
#include "project/archive/file_job_error.h"
#include "project/file_open.h"

namespace quarvel {
class Workspace;
}

namespace quarvel::legacy {

using project::FileSummary;

// `file` is the file at `path`, already open (see project::OpenedFile); the
// path names it in texts and becomes the workspace's.
Result<FileSummary, std::string> open(project::OwnedFile file, const std::filesystem::path& path);

// Reads the whole file first; a file that cannot be read (or a cancel
// before anything is installed) leaves the workspace as it was.
Result<void, FileJobError> import(Workspace& ws, project::OwnedFile file, const std::filesystem::path& path,
                                  const std::filesystem::path& library, bool adopt,
                                  const std::function<bool()>& cancelled);

}  // namespace quarvel::legacy
