// Opening and loading a workspace file. The load reads and checks every
// entry and dump it will use before it changes the workspace, so a file
// found damaged half way, or a cancel, leaves the workspace as it was.
#include <map>

#include <fmt/format.h>

#include "workspace/entries/entry_readers.h"
#include "workspace/file/archive_names.h"
#include "workspace/file/archive_reader.h"
#include "workspace/file_entries.h"
#include "workspace/file_open.h"
#include "workspace/io_progress.h"
#include "workspace/legacy_import.h"
#include "workspace/workspace.h"
#include "workspace/ws_messages.h"

namespace quarvel {
namespace {

using project::ArchiveReader;

// A JSON entry read as its record: none when absent, else the record or
// the damaged text (logged with the entry name).
template <class T>
Result<std::optional<T>, std::string> read_entry(const ArchiveReader& a, std::string_view name) {
  auto text = a.read_text_entry(name);
  if (!text) return err(std::move(text.error()));
  if (!*text) return std::optional<T>{};
  auto record = project::from_json_slice<T>(**text);
  if (!record) return err(project::damaged_entry(name, record.error().display()));
  return std::optional<T>(std::move(*record));
}

// A zip archive, or none for a file of the earlier major version.
Result<std::optional<ArchiveReader>, std::string> open_zip(const std::filesystem::path& path) {
  auto opened = project::open_workspace_file(path);
  if (!opened) return err(std::move(opened.error()));
  if (opened->legacy) return std::optional<ArchiveReader>{};
  return std::optional<ArchiveReader>(std::move(*opened->archive));
}

FileJobError failed(std::string text) { return FileJobError::failed(std::move(text)); }

}  // namespace

namespace project {

Result<FileSummary, std::string> open_archive(const std::filesystem::path& path) {
  auto opened = open_zip(path);
  if (!opened) return err(std::move(opened.error()));
  if (!*opened) return legacy::open(path);
  ArchiveReader* archive = &**opened;
  auto manifest = read_entry<Manifest>(*archive, kManifestEntry);
  if (!manifest) return err(std::move(manifest.error()));
  if (!*manifest) return err(std::string(kNotWorkspaceText));
  if (auto refused = check_manifest_format((*manifest)->format, (*manifest)->format_version)) return err(*refused);
  // Every channel becomes stores of the workspace: no device has more than
  // a few dozen.
  if ((*manifest)->device.channels.size() > kMaxFileChannels)
    return err(damaged_entry(kManifestEntry,
                             fmt::format("implausible channel count {}", (*manifest)->device.channels.size())));
  auto capture = read_entry<CaptureFile>(*archive, kCaptureEntry);
  if (!capture) return err(std::move(capture.error()));
  const CaptureFile c = capture->value_or(default_capture_file());
  return FileSummary{std::move((*manifest)->device), c.sample_rate, c.total_samples};
}

}  // namespace project

Result<void, FileJobError> Workspace::load_archive(const std::filesystem::path& path,
                                                   const std::filesystem::path& library, bool adopt,
                                                   const std::function<bool()>& cancelled) {
  auto is_cancelled = [&] { return cancelled && cancelled(); };
  auto opened = open_zip(path);
  if (!opened) return err(failed(std::move(opened.error())));
  if (!*opened) return legacy::import(*this, path, library, adopt, cancelled);
  ArchiveReader* archive = &**opened;

  // Read everything first.
  auto capture = read_entry<project::CaptureFile>(*archive, project::kCaptureEntry);
  if (!capture) return err(failed(std::move(capture.error())));
  const project::CaptureFile capture_file = capture->value_or(project::default_capture_file());
  const uint32_t channels = device_description().channels.size();
  auto decoders = read_entry<project::DecodersFile>(*archive, project::kDecodersEntry);
  if (!decoders) return err(failed(std::move(decoders.error())));
  const size_t decoder_count = *decoders ? (*decoders)->instances.size() : 0;
  IoProgress progress(*this, "load", static_cast<uint32_t>(channels + decoder_count + 1));

  std::vector<TrsStoreRef> stores;
  stores.reserve(channels);
  for (uint32_t i = 0; i < channels; ++i) {
    if (is_cancelled()) return err(FileJobError::cancelled());
    auto store = archive->read_dump_entry(project::capture_dump_name(i));
    if (!store) return err(failed(std::move(store.error())));
    stores.push_back(*store ? std::move(**store) : TrsStore::create());
    progress.step();
  }
  auto annotations = read_entry<project::AnnotationsFile>(*archive, project::kAnnotationsEntry);
  if (!annotations) return err(failed(std::move(annotations.error())));
  auto ui = archive->read_text_entry(project::kUiStateEntry);
  if (!ui) return err(failed(std::move(ui.error())));
  auto pattern = read_entry<project::PatternFile>(*archive, project::kPatternEntry);
  if (!pattern) return err(failed(std::move(pattern.error())));
  auto generation = read_entry<project::GenerationFile>(*archive, project::kGenerationEntry);
  if (!generation) return err(failed(std::move(generation.error())));
  std::map<uint16_t, TrsStoreRef> generator_stores;
  if (*generation) {
    const uint32_t generator_channels = static_cast<uint32_t>(generator_snapshot().first.size());
    for (uint16_t c : (*generation)->channels) {
      // Only channels the workspace has, each read once: a list that names
      // one dump over and over costs one read.
      if (c >= generator_channels || generator_stores.count(c)) continue;
      if (is_cancelled()) return err(FileJobError::cancelled());
      auto store = archive->read_dump_entry(project::generator_dump_name(c));
      if (!store) return err(failed(std::move(store.error())));
      if (*store) generator_stores[c] = std::move(**store);
    }
  }
  if (is_cancelled()) return err(FileJobError::cancelled());

  // Then install, part by part.
  project::install_capture(*this, capture_file, std::move(stores));
  project::restore_annotations(*this, *annotations, capture_file.trigger_sample);
  if (*ui) set_ui_state(std::move(**ui));
  if (*decoders) {
    for (const ScriptInstance& saved : (*decoders)->instances) {
      project::restore_decoder(*this, library, saved);
      progress.step();
    }
    send(decoders_message());
  }
  if (*pattern) project::restore_pattern(*this, library, **pattern);
  if (*generation) {
    auto done = project::restore_generation(
        *this, library, **generation,
        [&](uint16_t c) -> Result<std::optional<TrsStoreRef>, std::string> {
          auto it = generator_stores.find(c);
          if (it == generator_stores.end()) return std::optional<TrsStoreRef>{};
          return std::optional<TrsStoreRef>(it->second);
        },
        {});
    (void)done;  // the dumps were read above: nothing left to fail
    // Clients that joined before the load saw empty generation rows.
    send(generation_message());
  }
  progress.set(progress.total());

  finish_load_state(adopt ? std::optional<std::string>(path.string()) : std::nullopt);
  send(file_state_message());
  recompute_measures();
  send(capture_config_message());
  send(state_message("done", capture_file.last_sample, data_gen()));
  if (std::optional<std::string> m = ui_state_message()) send(std::move(*m));
  log(fmt::format("workspace loaded from {}", path.string()));
  return {};
}

}  // namespace quarvel
