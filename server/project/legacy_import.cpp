/*
 * Opens an older workspace file in two ways: open reads it without samples for a summary, and
 * import loads it into a live workspace. Both go through read_file, which turns reader errors into
 * job errors. Import does all that can fail or be cancelled first, then installs the capture,
 * annotations, view state, decoders and pattern generator in turn. From then on a part that cannot
 * be restored is logged and left out, and the import still succeeds. Clients are sent the file,
 * capture and state messages at the end.
 */
#include "project/legacy_import.h"

#include <fmt/format.h>

#include "instances/decoders.h"
#include "instances/pattern_slot.h"
#include "project/archive/archive_reader.h"
#include "project/file_entries.h"
#include "project/held_paths.h"
#include "project/io_progress.h"
#include "project/legacy/capture_config.h"
#include "project/legacy/conversion.h"
#include "project/legacy/view_state.h"
#include "project/legacy/workspace_reader.h"
#include "scriptlib/catalogue.h"
#include "workspace/channel_descs.h"
#include "workspace/saved_records.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"
#include "workspace/workspace_messages.h"
#include "workspace/ws_messages.h"

namespace quarvel::legacy {
namespace {

using project::CaptureFile;
using project::kMaxFileChannels;

// Refusals are whole sentences for the user and are passed on as they are; other errors are
// details that need the path and the damaged-file wording around them.
std::string failure_text(const std::filesystem::path& path, const LegacyError& e) {
  if (e.kind == LegacyErrorKind::invalid_input) return e.text;
  return project::damaged_entry(path.string(), e.text);
}

Result<LegacyWorkspace, FileJobError> read_file(project::OwnedFile file, const std::filesystem::path& path,
                                                const ReadOptions& o) {
  // The handle leaves the OwnedFile here and is the source's from now on.
  auto source = FileSource::adopt(file.release());
  if (!source) return err(FileJobError::failed(std::move(source.error())));
  LegacyReader reader(**source);
  auto w = read_workspace(reader, o);
  // Told apart from failure first, so a cancelled job is not reported as a damaged file.
  if (!w && w.error().kind == LegacyErrorKind::cancelled) return err(FileJobError::cancelled());
  if (!w) return err(FileJobError::failed(failure_text(path, w.error())));
  return std::move(*w);
}

std::vector<SavedValue> saved_values(const LegacyScriptInstance& i) {
  std::vector<SavedValue> out;
  for (const auto& s : i.settings) out.push_back({s.id, s.value, s.engineering_value});
  return out;
}

// A title counts even when empty; the file name is used only when there is no title at all.
std::string shown_name(const LegacyScriptInstance& i) { return i.title ? *i.title : i.file_name; }

}  // namespace

// Reads with load_samples off, so the rate, length and channels of the summary come without the
// stores.
Result<FileSummary, std::string> open(project::OwnedFile file, const std::filesystem::path& path) {
  auto w = read_file(std::move(file), path, {.load_samples = false});
  if (!w) return err(std::move(w.error().text));
  // Every channel becomes a store and a row of the workspace.
  if (w->channel_count > kMaxFileChannels)
    return err(project::damaged_entry(path.string(), fmt::format("implausible channel count {}", w->channel_count)));
  const OpenedSummary s = summarize(*w, capture_config(*w));
  FileSummary out{s.origin, s.sample_rate, s.samples};
  // The check above bounds the count before it is narrowed to 32 bits here.
  if (s.channel_count > 0) out.origin.channels = default_channel_descs(0, static_cast<uint32_t>(s.channel_count));
  return out;
}

Result<void, FileJobError> import(Workspace& ws, project::OwnedFile file, const std::filesystem::path& path,
                                  const std::filesystem::path& library, bool adopt,
                                  const std::function<bool()>& cancelled) {
  // The device of the workspace, not the file, sets the number of stores. At least one is kept
  // even if the device describes no channels.
  const size_t n = std::max<size_t>(device_description(ws).channels.size(), 1);
  auto read = read_file(std::move(file), path, {.load_samples = true, .max_stores = n, .cancelled = cancelled});
  if (!read) return err(std::move(read.error()));
  // The last look at cancellation: past this point the workspace is being changed and the import
  // runs to its end.
  if (cancelled && cancelled()) return err(FileJobError::cancelled());
  LegacyWorkspace& w = *read;

  // One step for the capture, one for each decoder and one for the end: three decoders make 5.
  IoProgress progress(ws, "load", static_cast<uint32_t>(w.decoders.size() + 2));
  const std::optional<LegacyCaptureConfig> config = capture_config(w);
  // Logged only when the file holds settings that did not parse; a file with none gets no such
  // line.
  if (!config && !w.device_config.empty())
    ws.log("the capture settings this file records could not be read: the workspace opens with the device defaults");

  std::vector<TrsStoreRef> stores = std::move(w.stores);
  // Cuts extra stores, then pads with empty ones, so there is one for each channel: 2 stores for 9
  // channels gain 7.
  stores.resize(std::min(stores.size(), n));
  while (stores.size() < n) stores.push_back(TrsStore::create());

  const ConvertedAnnotations notes = convert_annotations(w);
  CaptureFile capture;
  capture.sample_rate = sample_rate(w, config);
  capture.total_samples = sample_count(w, config);
  capture.last_sample = w.end_sample;
  if (notes.trigger_sample) capture.trigger_sample = static_cast<int64_t>(*notes.trigger_sample);
  capture.request = capture_request(w, config);
  project::install_capture(ws, capture, std::move(stores));
  progress.set(1);

  project::AnnotationsFile annotations;
  for (const auto& m : notes.markers) annotations.markers.push_back({m.id, static_cast<int64_t>(m.sample)});
  for (size_t i = 0; i < notes.dropped_measures; ++i) ws.log("a measurement was dropped: one of its markers is missing");
  // A negative id stands for the trigger and is mapped to the trigger marker's own id; others keep
  // their number.
  const auto marker_id = [](int64_t id) { return id < 0 ? kTriggerMarkerId : static_cast<uint32_t>(id); };
  for (const auto& m : notes.measures)
    annotations.measures.push_back({m.id, "time", m.channel, false, marker_id(m.marker_a), marker_id(m.marker_b),
                                    m.kinds, m.precision, m.precision});
  project::restore_annotations(ws, annotations, capture.trigger_sample);

  const std::optional<std::string> view = view_state(w);
  if (view) ws.file().set_ui_state(*view);

  // The library is listed only when some instance names its script by title.
  std::optional<std::vector<LibraryScript>> index;
  // A script known by file name needs no listing, so index stays empty unless the pattern or a
  // decoder has a title.
  bool titled = w.pattern && w.pattern->title;
  for (const auto& d : w.decoders) titled = titled || d.title.has_value();
  if (titled) {
    index.emplace();
    for (const scriptlib::ScriptInfo& s : scriptlib::library::index(library)) index->push_back({s.file_name, s.name});
  }
  size_t left_out = 0;
  for (const auto& d : w.decoders) {
    auto file = find_library_script(index, d);
    // Tested before the script is looked up in the result or instantiated. Decoders over the limit
    // are only counted, and one line after the loop reports them together.
    if (ws.scripts().decoder_count() >= kMaxDecoderInstances) {
      ++left_out;
    } else if (!file) {
      ws.log(fmt::format("\"{}\" is not installed in this library, so it was not restored", shown_name(d)));
    } else {
      // The file's paths wait for the user, as a workspace file's do.
      auto def = ws.environment().instantiate(ScriptRole::decoder, library, *file, project::held_paths(script_context(ws)),
                                              gui_values(saved_values(d)));
      if (!def) {
        ws.log(fmt::format("decoder \"{}\" not restored: {}", *file, def.error()));
      } else {
        // Copied because the name and the gui are moved into the instance below, and the log of
        // held paths needs them afterwards.
        const std::vector<GuiItem> gui = def->gui;
        const std::string name = def->name;
        // Started as it is added, as a fresh add_decoder starts it.
        auto added = decoders::add_decoder_instance(
            ws.shared_from_this(), library, *file,
            decoders::InstanceConfig{std::move(def->name), std::move(def->gui), std::move(def->source), true},
            decoders::AddOrigin::restore);
        if (!added) ws.log(fmt::format("decoder \"{}\" not restored: {}", *file, added.error()));
        else project::log_held_paths(ws, fmt::format("decoder \"{}\"", name), "decoder's", gui);
      }
    }
    // Taken for each decoder whether it was restored or not, so the progress still reaches its
    // total.
    progress.step();
  }
  if (left_out)
    ws.log(fmt::format("{} decoders of the file are not restored: {}", left_out, too_many_decoders_text()));
  // Sent once after the loop rather than for each decoder, and also when none could be restored,
  // as long as the file named some.
  if (!w.decoders.empty()) ws.send(decoders_message(ws));

  if (w.pattern) {
    auto file = find_library_script(index, *w.pattern);
    if (!file) {
      ws.log(fmt::format("\"{}\" is not installed in this library, so it was not restored", shown_name(*w.pattern)));
    } else {
      auto def = ws.environment().instantiate(ScriptRole::pattern, library, *file, project::held_paths(script_context(ws)),
                                              gui_values(saved_values(*w.pattern)));
      if (!def) {
        ws.log(fmt::format("pattern generator \"{}\" not restored: {}", *file, def.error()));
      } else {
        // Marks the file paths as held before the definition is moved into the workspace.
        def->file_paths_held = true;
        const std::vector<GuiItem> gui = def->gui;
        const std::string name = def->name;
        pattern::set_pattern(ws, *file, std::move(*def));
        project::log_held_paths(ws, fmt::format("pattern generator \"{}\"", name), "pattern generator's", gui);
        // Without readable capture settings this is false, so the generator does not start on a
        // trigger.
        pattern::set_generate_on_trigger(ws, config && config->generate_on_trigger);
        ws.send(pattern::pattern_generator_message(ws));
      }
    }
  }
  for (const std::string& b : w.builders)
    ws.log(fmt::format("\"{}\" is a Quarvel 5 signal builder, which this version has no place for: it was not restored",
                       b));
  progress.set(progress.total());

  // The path is recorded only when the caller adopts the file; otherwise the workspace is loaded
  // with no path.
  ws.file().loaded(adopt ? std::optional<std::string>(path.string()) : std::nullopt);
  ws.file().set_legacy(true);
  // Sent after both the path and the legacy mark are set, so that the message can carry them.
  ws.send(ws.file().message());
  ws.recompute_measures();
  ws.send(capture_config_message(ws));
  ws.send(state_message("done", w.end_sample, ws.capture().data_gen()));
  if (std::optional<std::string> m = ui_state_message(ws)) ws.send(std::move(*m));
  ws.log(fmt::format("imported the Quarvel workspace {}", path.string()));
  return {};
}

}  // namespace quarvel::legacy
