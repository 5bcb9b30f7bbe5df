/*
 * Streams entries through a zip writer into a file sink and, for a save over a target, renames the
 * finished temporary file onto it. Both factories build a State that owns the sink and the zip
 * writer, and for a replacing save also the hold on the target. The write methods feed the zip
 * writer, finish completes and closes the file, and commit calls finish before it renames. The
 * target and keep_file together decide whether the State's destructor unlinks the file.
 */
#include "project/archive/archive_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/log.h"
#include "project/archive/archive_names.h"
#include "project/archive/file_sink.h"
#include "project/archive/json_layout.h"
#include "project/archive/save_target.h"
#include "project/archive/trs_dump.h"
#include "project/archive/zip_writer.h"

namespace quarvel::project {
namespace {

FileJobError failed(const IoError& e) { return FileJobError::failed(e.message); }
std::string writer_errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

}  // namespace

// The zip writer works on the sink, so the sink is declared before it and outlives it. The State
// sits on the heap, so moving an ArchiveWriter moves a pointer and leaves the sink at its address.
struct ArchiveWriter::State {
  State(std::filesystem::path p, std::optional<std::filesystem::path> t, FileSink s, WriterTuning tuning,
        std::optional<TargetHold> h = std::nullopt)
      : hold(std::move(h)), path(std::move(p)), target(std::move(t)), sink(std::move(s)),
        zip(sink, {tuning.zstd_workers}) {}
  ~State() {
    // This body runs before the members are destroyed, so the temporary file is gone while the
    // hold still keeps other saves to the target waiting. A file made by create has no target and
    // stays, even when incomplete.
    if (target && !keep_file) {
      (void)sink.close();
      ::unlink(path.c_str());
    }
  }

  std::optional<TargetHold> hold;  // released last, once the file is in place or gone
  std::filesystem::path path;
  std::optional<std::filesystem::path> target;  // set for a temporary file
  FileSink sink;
  zip::Writer zip;
  bool finished = false;
  bool keep_file = false;
};

ArchiveWriter::ArchiveWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}
ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;
ArchiveWriter::~ArchiveWriter() = default;

Result<ArchiveWriter, FileJobError> ArchiveWriter::create(const std::filesystem::path& path, WriterTuning tuning) {
  auto sink = FileSink::create_or_truncate(path);
  if (!sink) return err(failed(sink.error()));
  return ArchiveWriter(std::make_unique<State>(path, std::nullopt, std::move(*sink), tuning));
}

Result<ArchiveWriter, FileJobError> ArchiveWriter::replacing(const std::filesystem::path& target,
                                                             WriterTuning tuning,
                                                             const std::function<bool()>& cancelled) {
  if (auto why = unsavable_target(target)) return err(FileJobError::failed(std::move(*why)));
  // Taken before leftovers are cleared and the temporary file is made, so no other save in this
  // process is working on the same target during either step.
  auto hold = hold_target(target, cancelled);
  if (!hold) return err(std::move(hold.error()));
  // What killed saves left behind; a link is removed, never followed.
  remove_leftovers_of(target);
  auto tmp = create_temporary(target);
  if (!tmp) return err(std::move(tmp.error()));
  return ArchiveWriter(
      std::make_unique<State>(std::move(tmp->path), target, std::move(tmp->sink), tuning, std::move(*hold)));
}

const std::filesystem::path& ArchiveWriter::path() const { return s_->path; }

Result<void, FileJobError> ArchiveWriter::write_json_entry(std::string_view name, std::string_view json) {
  return write_text_entry(name, layout_json(json));
}

Result<void, FileJobError> ArchiveWriter::write_text_entry(std::string_view name, std::string_view text) {
  auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (auto r = s_->zip.add_entry(name, zip::kJsonEntryOptions, bytes); !r) return err(failed(r.error()));
  return {};
}

Result<void, FileJobError> ArchiveWriter::write_dump_entry(std::string_view name, const TrsSnapshot& snapshot) {
  if (auto r = s_->zip.begin_entry(name, zip::kDumpEntryOptions); !r) return err(failed(r.error()));
  if (auto r = TrsDump::write(snapshot, s_->zip); !r) return err(failed(r.error()));
  if (auto r = s_->zip.end_entry(); !r) return err(failed(r.error()));
  return {};
}

Result<void, FileJobError> ArchiveWriter::write_dumps(std::span<const TrsSnapshot> capture,
                                                      std::span<const ChannelData> generator,
                                                      const SaveHooks& hooks) {
  // Either hook may be empty. The cancel hook is looked at before a dump, not after, so a cancel
  // that arrives during the last dump goes unnoticed here.
  auto one = [&](const std::string& name, const TrsSnapshot& snap) -> Result<void, FileJobError> {
    if (hooks.cancelled && hooks.cancelled()) return err(FileJobError::cancelled());
    if (auto r = write_dump_entry(name, snap); !r) return r;
    if (hooks.step) hooks.step();
    return {};
  };
  for (size_t i = 0; i < capture.size(); ++i)
    if (auto r = one(capture_dump_name(i), capture[i]); !r) return r;
  // Generator dumps are named by channel number, not by position: channels 0 and 3 become
  // gen/ch000.bin and gen/ch003.bin, with no entries between them.
  for (const auto& g : generator)
    if (auto r = one(generator_dump_name(g.channel), g.snapshot); !r) return r;
  return {};
}

Result<void, FileJobError> ArchiveWriter::finish() {
  // Lets commit follow an explicit finish without writing the end records twice.
  if (s_->finished) return {};
  // The order matters: the zip's end records must reach the sink before it is synced, and the sync
  // needs the file still open.
  if (auto r = s_->zip.finish(); !r) return err(failed(r.error()));
  if (auto r = s_->sink.sync(); !r) return err(failed(r.error()));
  if (auto r = s_->sink.close(); !r) return err(failed(r.error()));
  s_->finished = true;
  return {};
}

Result<void, FileJobError> ArchiveWriter::commit() {
  if (!s_->target) return finish();
  if (auto r = finish(); !r) return r;
  const auto& target = *s_->target;
  // A rename within one folder replaces the name in one step, so a reader opening the target finds
  // either the old file or the complete new one.
  if (std::rename(s_->path.c_str(), target.c_str()) != 0) {
    s_->keep_file = true;  // complete, beside the untouched target
    return err(FileJobError::failed(writer_errno_text(errno)));
  }
  // The temporary name no longer exists after the rename, so the destructor must not try to unlink
  // it.
  s_->keep_file = true;
  auto folder = target.parent_path();
  // The target is already replaced at this point, so a failed folder flush is logged and the save
  // still counts as done.
  if (auto r = sync_folder(folder); !r)
    log_info("cannot flush the folder of {} to disk: {}", target.string(), r.error().message);
  return {};
}

}  // namespace quarvel::project
