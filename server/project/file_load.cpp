// Opening and loading a workspace file. The load reads and checks every
// entry and dump it will use before it changes the workspace, so a file
// found damaged half way, or a cancel, leaves the workspace as it was.
#include <cstdint>
#include <map>
#include <set>

#include <fmt/format.h>

#include "project/project.h"

#include "platform/process.h"
#include "project/archive/archive_names.h"
#include "project/archive/archive_reader.h"
#include "project/entries/entry_readers.h"
#include "project/file_entries.h"
#include "project/file_open.h"
#include "project/io_progress.h"
#include "project/legacy_import.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"
#include "workspace/workspace_messages.h"
#include "workspace/ws_messages.h"

namespace quarvel {
namespace {

using project::ArchiveReader;

// A JSON entry read as its record: none when absent, else the record or
// the damaged text (logged with the entry name).
template <class T>
Result<std::optional<T>, std::string> read_entry(const ArchiveReader& a, std::string_view name) {
  // The result has two layers: the outer one is an error when the entry can't be read or parsed,
  // the inner one is empty when the archive has no such entry. Callers test both, as open_archive
  // does with `!manifest` and then `!*manifest`.
  auto text = a.read_text_entry(name);
  if (!text) return err(std::move(text.error()));
  if (!*text) return std::optional<T>{};
  auto record = project::from_json_slice<T>(**text);
  if (!record) return err(project::damaged_entry(name, record.error().display()));
  return std::optional<T>(std::move(*record));
}


// Wraps plain text as a job failure, since the entry readers and memory_refusal report strings
// while load returns a FileJobError.
FileJobError failed(std::string text) { return FileJobError::failed(std::move(text)); }

}  // namespace

namespace project {

uint64_t load_memory_budget() {
  const std::optional<uint64_t> available = platform::available_memory_bytes();
  // Dividing first keeps the product within the available amount, so it can't overflow. The price
  // is a little rounding down: 4,003 bytes give 1,000 * 3 = 3,000. With no reading, UINT64_MAX
  // lets any `needed` pass memory_refusal.
  return available ? *available / 4 * 3 : UINT64_MAX;
}

std::optional<std::string> memory_refusal(uint64_t needed, uint64_t budget) {
  if (needed <= budget) return std::nullopt;
  auto size = [](uint64_t b) {
    // Units are decimal. Below 1 GB the size is rounded up to whole megabytes, so 1 byte shows as
    // 1 MB instead of 0, and 1,500,000 bytes show as 2 MB.
    return b >= 1'000'000'000 ? fmt::format("{:.1f} GB", static_cast<double>(b) / 1e9)
                              : fmt::format("{} MB", (b + 999'999) / 1'000'000);
  };
  return fmt::format("This file needs about {} of memory to open, more than the {} this server can take now.",
                     size(needed), size(budget));
}

// Reads just the manifest and the capture entry, never a dump, and has no workspace to change, so
// it stays cheap however much data the file holds.
Result<FileSummary, std::string> open_archive(const std::filesystem::path& path) {
  auto opened = project::open_workspace_file(path);
  if (!opened) return err(std::move(opened.error()));
  // Older files take their own route. Below this line the code dereferences `opened->archive`
  // untested, so a file that isn't legacy must come with an archive.
  if (opened->legacy) return legacy::open(std::move(opened->legacy_file), path);
  ArchiveReader* archive = &*opened->archive;
  auto manifest = read_entry<Manifest>(*archive, kManifestEntry);
  if (!manifest) return err(std::move(manifest.error()));
  // A readable archive without a manifest is some other kind of file, so it gets its own sentence
  // and not the damaged-entry text.
  if (!*manifest) return err(std::string(kNotWorkspaceText));
  // Checked before the capture entry is parsed, so a file of a refused format is reported as such
  // and not as one with a damaged capture.
  if (auto refused = check_manifest_format((*manifest)->format, (*manifest)->format_version)) return err(*refused);
  auto capture = read_entry<CaptureFile>(*archive, kCaptureEntry);
  if (!capture) return err(std::move(capture.error()));
  const CaptureFile c = capture->value_or(default_capture_file());
  return FileSummary{std::move((*manifest)->device), c.sample_rate, c.total_samples};
}

}  // namespace project

namespace project {

Result<void, FileJobError> load(Workspace& ws, const std::filesystem::path& path, const std::filesystem::path& library,
                                bool adopt, const std::function<bool()>& cancelled) {
  // An empty `cancelled` means the load can't be cancelled; calling an empty std::function would
  // throw.
  auto is_cancelled = [&] { return cancelled && cancelled(); };
  auto opened = project::open_workspace_file(path);
  if (!opened) return err(failed(std::move(opened.error())));
  if (opened->legacy) return legacy::import(ws, std::move(opened->legacy_file), path, library, adopt, cancelled);
  ArchiveReader* archive = &*opened->archive;

  // Read everything first.
  auto capture = read_entry<project::CaptureFile>(*archive, project::kCaptureEntry);
  if (!capture) return err(failed(std::move(capture.error())));
  const project::CaptureFile capture_file = capture->value_or(project::default_capture_file());
  // The channel count comes from the workspace's device and not from the file, so dumps numbered
  // beyond it are neither counted nor read.
  const uint32_t channels = device_description(ws).channels.size();
  // Restored much later, but read here because the number of instances is part of the progress
  // total.
  auto decoders = read_entry<project::DecodersFile>(*archive, project::kDecodersEntry);
  if (!decoders) return err(failed(std::move(decoders.error())));
  const size_t decoder_count = *decoders ? (*decoders)->instances.size() : 0;
  // The data's declared sizes against the memory there is, before any of
  // it is read: the dumps never expand beyond what they declare.
  const uint64_t budget = project::load_memory_budget();
  // Kept beyond the capture's check: the generator dumps are added to the same sum further down.
  uint64_t needed = 0;
  for (uint32_t i = 0; i < channels; ++i) needed += archive->declared_size(project::capture_dump_name(i));
  if (auto refused = project::memory_refusal(needed, budget)) return err(failed(std::move(*refused)));
  // One step for each channel and each saved decoder, plus one for the closing `set`: 8 channels
  // and 2 decoders make 11. Construction sends the first message, so a file refused for its size
  // above shows no progress.
  IoProgress progress(ws, "load", static_cast<uint32_t>(channels + decoder_count + 1));

  std::vector<TrsStoreRef> stores;
  stores.reserve(channels);
  for (uint32_t i = 0; i < channels; ++i) {
    if (is_cancelled()) return err(FileJobError::cancelled());
    auto store = archive->read_dump_entry(project::capture_dump_name(i));
    if (!store) return err(failed(std::move(store.error())));
    // A channel without a dump gets an empty store, which keeps index i equal to channel i. If
    // channel 1 of 3 had none and were skipped, channel 2's data would land at index 1.
    stores.push_back(*store ? std::move(**store) : TrsStore::create());
    progress.step();
  }
  // The remaining entries are parsed now, though they are used only after install_capture, so that
  // a damaged one still fails before the workspace is touched.
  auto annotations = read_entry<project::AnnotationsFile>(*archive, project::kAnnotationsEntry);
  if (!annotations) return err(failed(std::move(annotations.error())));
  auto ui = archive->read_text_entry(project::kUiStateEntry);
  if (!ui) return err(failed(std::move(ui.error())));
  auto pattern = read_entry<project::PatternFile>(*archive, project::kPatternEntry);
  if (!pattern) return err(failed(std::move(pattern.error())));
  auto generation = read_entry<project::GenerationFile>(*archive, project::kGenerationEntry);
  if (!generation) return err(failed(std::move(generation.error())));
  // Holds only channels whose dump was found; the lookup given to restore_generation reports the
  // others as having none.
  std::map<uint16_t, TrsStoreRef> generator_stores;
  if (*generation) {
    const uint32_t generator_channels = static_cast<uint32_t>(ws.generation().snapshot().first.size());
    // Keeps a channel listed twice from being counted twice. With 16 generator channels, the list
    // 3, 3, 20 adds the declared size of channel 3 once and nothing for 20.
    std::set<uint16_t> listed;
    for (uint16_t c : (*generation)->channels)
      if (c < generator_channels && listed.insert(c).second) needed += archive->declared_size(project::generator_dump_name(c));
    // Capture and generator dumps are in memory together until the install, so their sum is
    // compared, against the budget measured before the capture dumps were read.
    if (auto refused = project::memory_refusal(needed, budget)) return err(failed(std::move(*refused)));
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
  project::install_capture(ws, capture_file, std::move(stores));
  // Called even when the file has no annotations: the optional is passed on as it is, unlike the
  // decoders, pattern and generation, which are skipped when absent.
  project::restore_annotations(ws, *annotations, capture_file.trigger_sample);
  // An oversized page state is dropped with a log line and doesn't fail the load. Exactly
  // 8,388,608 bytes is still accepted.
  if (*ui && (*ui)->size() > project::kMaxUiStateBytes) {
    ws.log(fmt::format("the page state of the file is not restored: {} bytes, more than {}", (*ui)->size(),
                    project::kMaxUiStateBytes));
  } else if (*ui) {
    ws.file().set_ui_state(std::move(**ui));
  }
  if (*decoders) {
    size_t left_out = 0;
    // decoder_count is asked again for each instance, so the cap applies to what the workspace
    // holds at that moment and not to the position in the file's list.
    for (const ScriptInstance& saved : (*decoders)->instances) {
      if (is_cancelled()) return err(FileJobError::cancelled());
      // Beyond the cap nothing is evaluated or started, and one line says so.
      if (ws.scripts().decoder_count() >= kMaxDecoderInstances) ++left_out;
      else project::restore_decoder(ws, library, saved);
      // Steps for left-out decoders too, since the total counted every saved instance.
      progress.step();
    }
    if (left_out)
      ws.log(fmt::format("{} decoders of the file are not restored: {}", left_out, too_many_decoders_text()));
    ws.send(decoders_message(ws));
  }
  if (*pattern) project::restore_pattern(ws, library, **pattern);
  if (*generation) {
    // The callback serves dumps from generator_stores, so no archive read happens during the
    // install.
    auto done = project::restore_generation(
        ws, library, **generation,
        [&](uint16_t c) -> Result<std::optional<TrsStoreRef>, std::string> {
          auto it = generator_stores.find(c);
          if (it == generator_stores.end()) return std::optional<TrsStoreRef>{};
          // Copies the store reference; the map keeps its own.
          return std::optional<TrsStoreRef>(it->second);
        },
        {});
    (void)done;  // the dumps were read above: nothing left to fail
    // Clients that joined before the load saw empty generation rows.
    ws.send(ws.generation().message());
  }
  // Generator dumps have no steps of their own, so the count is brought to the end here. Reaching
  // the total also gets this message past the throttle.
  progress.set(progress.total());

  // Without `adopt` no path is handed over, so the workspace isn't told to take this file as its
  // own. It must precede the message below, which reports the file state to clients.
  ws.file().loaded(adopt ? std::optional<std::string>(path.string()) : std::nullopt);
  ws.send(ws.file().message());
  ws.recompute_measures();
  ws.send(capture_config_message(ws));
  // The data generation is asked for after install_capture, so the message carries the value that
  // goes with the loaded capture.
  ws.send(state_message("done", capture_file.last_sample, ws.capture().data_gen()));
  if (std::optional<std::string> m = ui_state_message(ws)) ws.send(std::move(*m));
  ws.log(fmt::format("workspace loaded from {}", path.string()));
  return {};
}

}  // namespace project

}  // namespace quarvel
