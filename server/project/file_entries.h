// The workspace's side of its file's JSON entries: the records a save
// writes, each part copied under its own lock, and the restores a load runs
// from the records it read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "trs/trs_store.h"
#include "project/entries/entry_records.h"
#include "workspace/workspace.h"

namespace quarvel::project {

// --- Saving ---

// RFC 3339 in the machine's time zone: seconds always, a fraction of 3, 6
// or 9 digits (the shortest that is exact; none when zero), the offset as
// sign, hours and minutes (never Z).
std::string rfc3339_local(std::chrono::system_clock::time_point t);

Manifest manifest_of(const Workspace& ws, std::string created);
CaptureFile capture_file_of(const Workspace& ws);
// None when there is nothing to write for the entry.
std::optional<DecodersFile> decoders_file_of(const Workspace& ws);
std::optional<PatternFile> pattern_file_of(const Workspace& ws);
// `samples` and `channels` (the generator rows holding data, ascending) as
// the generator snapshot at the start of the save gave them.
std::optional<GenerationFile> generation_file_of(const Workspace& ws, int64_t samples, std::vector<uint16_t> channels);
std::optional<AnnotationsFile> annotations_file_of(const Workspace& ws);

// Why capture settings cannot be saved so that they read back (a value that
// is not a number); none when they can.
std::optional<std::string> unsavable_settings(const CaptureRequest& r);
// Why the markers and measures cannot be saved so that they read back (more
// than a file may hold); none when they can.
std::optional<std::string> unsavable_annotations(const AnnotationsFile& f);

// --- Loading ---

// Installs a finished capture: geometry, settings, trigger count, edited
// channels, then the session over `stores` with its stop raised; the data
// generation moves on.
void install_capture(Workspace& ws, const CaptureFile& f, std::vector<TrsStoreRef> stores);
// Markers and measures from the entry when there is one, then the trigger
// marker at the capture's trigger sample; the clients are told in any case.
void restore_annotations(Workspace& ws, const std::optional<AnnotationsFile>& file,
                         std::optional<int64_t> trigger_sample);
// A script that cannot be re-created is logged and left out.
void restore_decoder(Workspace& ws, const std::filesystem::path& library, const ScriptInstance& saved);
void restore_pattern(Workspace& ws, const std::filesystem::path& library, const PatternFile& saved);

struct RestoreStop {
  bool cancelled = false;
  std::string text;  // the user's text of a damaged dump
};
// Reads the generator dump of a channel: none when the archive has none.
using GeneratorDumpReader = std::function<Result<std::optional<TrsStoreRef>, std::string>(uint16_t channel)>;
Result<void, RestoreStop> restore_generation(Workspace& ws, const std::filesystem::path& library,
                                             const GenerationFile& saved, const GeneratorDumpReader& read_dump,
                                             const std::function<bool()>& cancelled);
// Logs when the installed script's VERSION differs from the saved one.
void check_script_version(Workspace& ws, const ScriptInstance& saved, std::string_view source);

}  // namespace quarvel::project
