// Where a replacing save writes: a temporary file of its own beside the
// target, and the target held so that saves to one path follow each other.
//
// The temporary file is "<name>.<16 hex digits>.tmp" in the target's folder,
// created exclusively (a link planted there is never followed) and held
// with an advisory lock while it is written. Leftovers of killed saves (ours,
// unlocked, and the older "<name>.tmp") are removed when the next save to
// that target begins, or by `remove_leftover_temporaries` over a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "project/archive/file_job_error.h"
#include "project/archive/file_sink.h"

namespace quarvel::project {

// A save's hold on its target: while it lives, no other save in this
// process writes to the same path.
class TargetHold {
 public:
  TargetHold(TargetHold&&) noexcept;
  TargetHold& operator=(TargetHold&&) noexcept;
  ~TargetHold();

 private:
  friend Result<TargetHold, FileJobError> hold_target(const std::filesystem::path&, const std::function<bool()>&);
  struct Key;
  explicit TargetHold(std::unique_ptr<Key> key);
  std::unique_ptr<Key> key_;
};

// Waits until no other save holds `target`; `cancelled` is looked at while
// waiting (a true answer ends the wait as cancelled).
Result<TargetHold, FileJobError> hold_target(const std::filesystem::path& target,
                                             const std::function<bool()>& cancelled = {});

// Why `target` cannot be a save's target before anything is written: a
// relative path, a folder, or a file nobody may write (mode 0444 and the
// like). A replaced file keeps its permissions.
std::optional<std::string> unsavable_target(const std::filesystem::path& target);

struct TemporaryFile {
  std::filesystem::path path;
  FileSink sink;
};

// A fresh temporary file for `target`, locked for this process.
Result<TemporaryFile, FileJobError> create_temporary(const std::filesystem::path& target);

// True for a name this writer gives temporary files of `target_name`.
bool is_temporary_name(std::string_view name, std::string_view target_name);

// Removes the unlocked leftovers for `target` in its folder.
void remove_leftovers_of(const std::filesystem::path& target);
// Removes every unlocked leftover temporary file in `folder`.
void remove_leftover_temporaries(const std::filesystem::path& folder);

}  // namespace quarvel::project
