// Writing a workspace archive in one streaming pass.
//
// `ArchiveWriter::create` writes to the path it is given (creating or
// truncating it); `ArchiveWriter::replacing` refuses a relative or folder
// target, waits until no other save in this process writes to the same
// target, and writes to a temporary file of its own beside it
// (save_target.h); `commit` puts the finished file in place: the archive is
// closed, the file and then, after the rename over the target, its folder
// are flushed to the disk. A writer dropped before `commit` removes its
// temporary file, so a failed or cancelled save never touches the target.
//
// The entries are written in the order they are added: the JSON entries
// (deflate), `ui_state.json`, then the dumps (Zstandard, zip64).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "trs/trs_snapshot.h"
#include "trs/trs_store.h"
#include "project/archive/file_job_error.h"

namespace quarvel::project {

// What a save asks of its caller between entries.
struct SaveHooks {
  // Looked at before each dump entry; true ends the save as cancelled.
  std::function<bool()> cancelled;
  // One unit of progress: after the JSON entries, and after each dump.
  std::function<void()> step;
};

struct WriterTuning {
  // Zstandard worker threads per dump (0: on the calling thread).
  int zstd_workers = 0;
};

class ArchiveWriter {
 public:
  static Result<ArchiveWriter, FileJobError> create(const std::filesystem::path& path,
                                                    WriterTuning tuning = {});
  // `cancelled` is looked at while another save holds the target.
  static Result<ArchiveWriter, FileJobError> replacing(const std::filesystem::path& target,
                                                       WriterTuning tuning = {},
                                                       const std::function<bool()>& cancelled = {});

  ArchiveWriter(ArchiveWriter&&) noexcept;
  ArchiveWriter& operator=(ArchiveWriter&&) noexcept;
  ~ArchiveWriter();  // uncommitted: a temporary file is removed

  // A JSON entry, laid out as the archive's JSON entries are (json_layout.h).
  Result<void, FileJobError> write_json_entry(std::string_view name, std::string_view json);
  // An entry with the JSON entry options whose bytes are written unchanged
  // (`ui_state.json`).
  Result<void, FileJobError> write_text_entry(std::string_view name, std::string_view text);
  // One transition dump.
  Result<void, FileJobError> write_dump_entry(std::string_view name, const TrsSnapshot& snapshot);

  // trs/ch<NNN>.bin for each capture snapshot, then gen/ch<NNN>.bin for each
  // generator channel, each after a look at the cancel hook and followed by
  // a progress step.
  Result<void, FileJobError> write_dumps(std::span<const TrsSnapshot> capture,
                                         std::span<const ChannelData> generator, const SaveHooks& hooks);

  // The central directory and end records, the buffer and the file flushed
  // to the disk. For a writer made by `create` that ends the work.
  Result<void, FileJobError> finish();
  // `replacing` only: finish, then rename over the target and flush the
  // folder. A failed rename leaves the complete temporary file in place.
  Result<void, FileJobError> commit();

  // The file being written.
  const std::filesystem::path& path() const;

 private:
  struct State;
  explicit ArchiveWriter(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace quarvel::project
