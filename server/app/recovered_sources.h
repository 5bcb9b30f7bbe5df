// Autosave files that were loaded back into a workspace. Such a file is kept
// while the workspace holds the only other copy of its data, and deleted once
// the workspace has been saved, autosaved on its own or closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>

#include "core/guarded.h"

namespace quarvel::app {

class RecoveredSources {
 public:
  void remember(uint64_t workspace_id, std::filesystem::path file);
  // Deletes the file remembered for the workspace, if any, when it lies
  // inside `autosave_dir` (paths compared after normalisation).
  void release(uint64_t workspace_id, const std::filesystem::path& autosave_dir);

 private:
  Guarded<std::map<uint64_t, std::filesystem::path>> files_;
};

// Whether `path` lies strictly inside `folder`, compared after normalisation.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace quarvel::app
