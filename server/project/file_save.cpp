// Saving a workspace: every part copied under its own lock, one lock at a
// time, the dumps written from the snapshots taken when the save began.
#include <fmt/format.h>

#include "project/project.h"

#include "project/entries/pretty_writer.h"
#include "project/archive/archive_names.h"
#include "project/archive/archive_reader.h"
#include "project/archive/archive_writer.h"
#include "project/file_entries.h"
#include "project/io_progress.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

// The reader refuses an entry longer than this, so a save that wrote one would
// leave a file that never opens again.
Result<void, FileJobError> fits_reader(std::string_view name, size_t bytes) {
  if (bytes <= project::kJsonMaxBytes) return {};
  return err(FileJobError::failed(fmt::format("the workspace's {} would take {} bytes, more than the {} a file may hold",
                                              name, bytes, project::kJsonMaxBytes)));
}

template <class T>
Result<void, FileJobError> write_record(project::ArchiveWriter& w, std::string_view name, const T& record) {
  const std::string json = project::pretty_json(record);
  if (auto fits = fits_reader(name, json.size()); !fits) return fits;
  return w.write_json_entry(name, json);
}

#define QV_TRY(expr)                              \
  do {                                            \
    if (auto r_ = (expr); !r_) return err(std::move(r_.error())); \
  } while (0)

Result<void, FileJobError> write_archive(Workspace& ws, project::ArchiveWriter& w, bool report,
                                         const std::function<bool()>& cancelled) {
  std::vector<TrsSnapshot> capture;
  if (std::optional<CaptureSession> s = ws.capture().session()) capture = snapshot_all(s->stores);
  std::vector<ChannelData> generator;
  int64_t generator_samples = 0;
  {
    auto [stores, samples] = ws.generation().snapshot();
    generator = channels_with_data(stores);
    generator_samples = samples;
  }
  // The settings are checked before anything is written: a file is never
  // written that its reader would refuse.
  project::CaptureFile capture_file = project::capture_file_of(ws);
  if (auto why = project::unsavable_settings(capture_file.request)) return err(FileJobError::failed(*why));
  std::optional<project::AnnotationsFile> annotations = project::annotations_file_of(ws);
  if (annotations)
    if (auto why = project::unsavable_annotations(*annotations)) return err(FileJobError::failed(*why));

  std::optional<IoProgress> progress;
  if (report)
    progress.emplace(ws, "save", static_cast<uint32_t>(capture.size() + generator.size() + 1));

  QV_TRY(write_record(w, project::kManifestEntry, project::manifest_of(ws, project::rfc3339_local(std::chrono::system_clock::now()))));
  QV_TRY(write_record(w, project::kCaptureEntry, capture_file));
  if (auto d = project::decoders_file_of(ws)) QV_TRY(write_record(w, project::kDecodersEntry, *d));
  if (auto p = project::pattern_file_of(ws)) QV_TRY(write_record(w, project::kPatternEntry, *p));
  std::vector<uint16_t> generator_channels;
  for (const ChannelData& c : generator) generator_channels.push_back(static_cast<uint16_t>(c.channel));
  if (auto g = project::generation_file_of(ws, generator_samples, std::move(generator_channels)))
    QV_TRY(write_record(w, project::kGenerationEntry, *g));
  if (annotations) QV_TRY(write_record(w, project::kAnnotationsEntry, *annotations));
  if (std::optional<std::string> ui = ws.file().ui_state()) {
    QV_TRY(fits_reader(project::kUiStateEntry, ui->size()));
    QV_TRY(w.write_text_entry(project::kUiStateEntry, *ui));
  }
  if (progress) progress->step();

  project::SaveHooks hooks;
  hooks.cancelled = cancelled;
  if (progress) hooks.step = [&] { progress->step(); };
  QV_TRY(w.write_dumps(capture, generator, hooks));
  return w.commit();
}

#undef QV_TRY

}  // namespace

namespace project {

Result<void, FileJobError> save_to(Workspace& ws, const std::filesystem::path& target,
                                   const std::function<bool()>& cancelled) {
  auto writer = project::ArchiveWriter::replacing(target, {}, cancelled);
  if (!writer) return err(std::move(writer.error()));
  // A writer dropped before its commit removes the temporary file.
  if (auto r = write_archive(ws, *writer, true, cancelled); !r) return r;
  const std::string path = target.string();
  ws.send(ws.file().saved_to(path));
  ws.log(fmt::format("workspace saved to {}", path));
  return {};
}

Result<void, FileJobError> autosave_to(Workspace& ws, const std::filesystem::path& target,
                                       const std::function<bool()>& cancelled) {
  // The server's own folder, which a relative data folder setting makes
  // relative to where it started: only a client's save must be absolute.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(target, ec);
  auto writer = project::ArchiveWriter::replacing(ec ? target : absolute, {}, cancelled);
  if (!writer) return err(std::move(writer.error()));
  return write_archive(ws, *writer, false, cancelled);
}

}  // namespace project

}  // namespace quarvel
