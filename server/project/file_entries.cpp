/*
 * Turns a live workspace into the records of its archive entries and puts such records back into a
 * workspace. On the way out, the builders for decoders, pattern, generation and annotations return
 * nullopt when there is nothing to write, while the two unsavable checks return the text of a
 * refusal, nullopt meaning the values can be saved. On the way in, a script that cannot be
 * instantiated costs only its own instance and a line in the log, but a generator dump that cannot
 * be read ends restore_generation with an error.
 */
#include "project/file_entries.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "instances/decoders.h"
#include "instances/pattern_slot.h"
#include "project/held_paths.h"
#include "project/restores.h"
#include "protocol/versions.h"
#include "workspace/saved_records.h"
#include "workspace/workspace_facts.h"

namespace quarvel::project {

std::string rfc3339_local(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto nanos = duration_cast<nanoseconds>(since - secs).count();
  // duration_cast truncates toward zero, so a time before the epoch leaves a negative remainder.
  // Borrowing a second repairs it: -0.25 s gives 0 s and -250'000'000 ns, which becomes -1 s and
  // 750'000'000 ns.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= seconds(1);
  }
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm local{};
  localtime_r(&tt, &local);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos != 0) {
    // The shortest of 3, 6 or 9 digits that loses nothing: 120'000'000 ns prints .120, and
    // 1'500'000 ns prints .001500. A whole second gets no fraction.
    if (nanos % 1'000'000 == 0) out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1000 == 0) out += fmt::format(".{:06}", nanos / 1000);
    else out += fmt::format(".{:09}", nanos);
  }
  // tm_gmtoff counts seconds east of UTC. The sign is printed apart from the hours because zero
  // hours cannot carry it: -1800 s is -30 minutes and must come out as -00:30.
  const long off = local.tm_gmtoff / 60;
  out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
  return out;
}

Manifest manifest_of(const Workspace& ws, std::string created) {
  Manifest m;
  m.format = std::string(kFormat);
  m.format_version = kFormatVersion;
  m.app_version = std::string(SERVER_VERSION);
  m.created = std::move(created);
  DeviceDescription desc = device_description(ws);
  m.device.device_name = std::move(desc.name);
  m.device.channels = std::move(desc.channels);
  m.device.serial = device_serial(ws);
  m.device.device_key = device_key(ws);
  return m;
}

CaptureFile capture_file_of(const Workspace& ws) {
  CaptureFile f;
  const CaptureGeometry geo = ws.config().geometry();
  f.sample_rate = geo.sample_rate;
  f.total_samples = static_cast<int64_t>(geo.requested_samples);
  // Without a session last_sample stays 0 and trigger_sample stays empty; the settings below are
  // written either way.
  if (std::optional<CaptureSession> s = ws.capture().session()) {
    f.last_sample = static_cast<int64_t>(s->status->last_sample.load());
    const int64_t trigger = s->status->trigger_sample.load();
    // A negative sample in the status stands for no trigger. The file says so by an absent value,
    // which install_capture turns back into -1.
    if (trigger >= 0) f.trigger_sample = trigger;
  }
  f.request = ws.config().request();
  f.trigger_count = ws.config().trigger_count();
  f.edited_channels = ws.config().edited_channels();
  return f;
}

namespace {
// The returned function holds a reference to ws, so it must not outlive the workspace; the callers
// here use it up within one expression.
VersionOf version_reader(const Workspace& ws) {
  return [&ws](std::string_view file_name, std::string_view source) {
    return ws.environment().script_version(file_name, source);
  };
}
}  // namespace

std::optional<DecodersFile> decoders_file_of(const Workspace& ws) {
  std::vector<DecoderInstance> decoders = ws.scripts().decoders();
  if (decoders.empty()) return std::nullopt;
  return DecodersFile{saved_script_instances(decoders, version_reader(ws))};
}

std::optional<PatternFile> pattern_file_of(const Workspace& ws) {
  std::optional<PatternGeneratorAttachment> p = ws.scripts().pattern_generator();
  if (!p) return std::nullopt;
  PatternFile f;
  f.instance = {p->file_name, ws.environment().script_version(p->file_name, p->source), p->name,
                collect_saved_values(p->gui)};
  f.enabled = p->enabled;
  // This flag comes from the configuration, not from the attachment, so it is recorded here only
  // while a pattern generator is attached.
  f.generate_on_trigger = ws.config().generate_on_trigger();
  return f;
}

std::optional<GenerationFile> generation_file_of(const Workspace& ws, int64_t samples, std::vector<uint16_t> channels) {
  const GenerationState g = ws.generation().copy();
  // One of the three is enough for a record: builders alone are kept even with no samples and no
  // dumps. The test has to precede the move of channels in the next statement.
  if (samples <= 0 && channels.empty() && g.builders.empty()) return std::nullopt;
  return GenerationFile{samples, g.sample_rate, std::move(channels), saved_builder_instances(g.builders, version_reader(ws))};
}

std::optional<AnnotationsFile> annotations_file_of(const Workspace& ws) {
  const Annotations a = ws.annotations().copy();
  AnnotationsFile f{saved_markers(a.markers), saved_measures(a.measures)};
  if (f.markers.empty() && f.measures.empty()) return std::nullopt;
  return f;
}

// Only NaN is refused in the two float lists. An infinity passes, because PrettyWriter writes it
// as a number that reads back as the same infinity.
std::optional<std::string> unsavable_settings(const CaptureRequest& r) {
  auto has_nan = [](const std::vector<float>& v) {
    for (float f : v)
      if (std::isnan(f)) return true;
    return false;
  };
  if (has_nan(r.logic_levels)) return "the capture settings hold a logic level that is not a number";
  if (has_nan(r.channel_thresholds)) return "the capture settings hold a channel threshold that is not a number";
  // Stricter than for the lists above: an infinite position is refused as well as NaN.
  if (r.trigger && !std::isfinite(r.trigger->position))
    return "the capture settings hold a trigger position that is not a finite number";
  // Comparing the longest list checks all seven at once: 4096 values pass, 4097 are refused. The
  // text gives the length but not which list it was.
  const size_t longest = std::max({r.logic_levels.size(), r.channel_thresholds.size(), r.industrial.size(),
                                   r.pulls.size(), r.probes.size(), r.channel_io.size(), r.differential.size()});
  if (longest > kMaxFileChannels)
    return fmt::format("the capture settings hold a list of {} values, more than the {} a file may hold", longest,
                       kMaxFileChannels);
  return std::nullopt;
}

// The limits themselves are allowed. Markers are checked first, so a workspace over both limits
// hears about its measures only once the markers are reduced.
std::optional<std::string> unsavable_annotations(const AnnotationsFile& f) {
  if (f.markers.size() > kMaxFileMarkers)
    return fmt::format("the workspace holds {} markers, more than the {} a file may hold: remove some to save",
                       f.markers.size(), kMaxFileMarkers);
  if (f.measures.size() > kMaxFileMeasures)
    return fmt::format("the workspace holds {} measures, more than the {} a file may hold: remove some to save",
                       f.measures.size(), kMaxFileMeasures);
  return std::nullopt;
}

// Expects total_samples and last_sample not to be negative: the casts to unsigned would turn -1
// into the largest 64-bit value.
void install_capture(Workspace& ws, const CaptureFile& f, std::vector<TrsStoreRef> stores) {
  ws.config().set_geometry({f.sample_rate, static_cast<uint64_t>(f.total_samples)});
  ws.config().set_request(f.request);
  ws.config().set_trigger_count(f.trigger_count);
  ws.config().set_edited_channels(f.edited_channels);
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample.store(static_cast<uint64_t>(f.last_sample));
  status->trigger_sample.store(f.trigger_sample.value_or(-1));
  status->set_state(CaptureState::done);
  // A loaded capture has nothing left to run, so its session starts out finished: the state is
  // already done and the stop already requested.
  std::stop_source stopped;
  stopped.request_stop();
  // The session and the data generation move together.
  ws.set_session(CaptureSession::create(std::move(stores), std::move(status), std::move(stopped)));
  ws.capture().set_data_gen(ws.capture().data_gen() + 1);
}

// The trigger marker is placed after the saved lists are restored, and also when the archive had
// no annotations. The announcement comes last so that one covers both changes.
void restore_annotations(Workspace& ws, const std::optional<AnnotationsFile>& file,
                         std::optional<int64_t> trigger_sample) {
  if (file) {
    std::vector<Marker> markers = copy_markers(file->markers);
    std::vector<Measure> measures = restore_measures(file->measures);
    ws.annotations().restore(std::move(markers), std::move(measures));
  }
  if (trigger_sample) ws.annotations().place_trigger_marker(*trigger_sample);
  ws.annotations().announce();
}

// A difference is only reported; the script is restored with the installed source regardless. An
// empty saved version leaves nothing to compare.
void check_script_version(Workspace& ws, const ScriptInstance& saved, std::string_view source) {
  if (saved.script_version.empty()) return;
  const std::string installed = ws.environment().script_version(saved.file_name, source);
  if (installed == saved.script_version) return;
  ws.log(fmt::format("{}: saved with version {}, version {} is installed", saved.file_name, saved.script_version,
                     installed));
}

void restore_decoder(Workspace& ws, const std::filesystem::path& library, const ScriptInstance& saved) {
  // A path in a file someone sent is no grant: the script sees its file
  // elements as empty until the user chooses them again.
  auto def = ws.environment().instantiate(ScriptRole::decoder, library, saved.file_name, held_paths(script_context(ws)),
                                          gui_values(saved.values));
  if (!def) {
    ws.log(fmt::format("decoder \"{}\" not restored: {}", saved.name, def.error()));
    return;
  }
  // Has to run before def->source is moved into the instance below.
  check_script_version(ws, saved, def->source);
  // Started as a fresh add_decoder starts it; its file access is the user's
  // grant, looked up at every run.
  const std::vector<GuiItem> gui = def->gui;
  // The name and the form are copied because def gives its own away in the next call, while
  // log_held_paths needs them after it. Logging waits until then so that a decoder that could not
  // be added gets no line about its paths.
  const std::string name = def->name;
  // shared_from_this requires that a shared_ptr already owns the workspace.
  auto added = decoders::add_decoder_instance(ws.shared_from_this(), library, saved.file_name,
                                             decoders::InstanceConfig{std::move(def->name), std::move(def->gui),
                                                                      std::move(def->source), true});
  if (!added) {
    ws.log(fmt::format("decoder \"{}\" not restored: {}", saved.name, added.error()));
    return;
  }
  log_held_paths(ws, fmt::format("decoder \"{}\"", name), "decoder's", gui);
}

void restore_pattern(Workspace& ws, const std::filesystem::path& library, const PatternFile& saved) {
  auto def = ws.environment().instantiate(ScriptRole::pattern, library, saved.instance.file_name,
                                          held_paths(script_context(ws)), gui_values(saved.instance.values));
  // Returning here also leaves the two saved flags unapplied, since they belong to the generator
  // that could not be made.
  if (!def) {
    ws.log(fmt::format("pattern generator not restored: {}", def.error()));
    return;
  }
  check_script_version(ws, saved.instance, def->source);
  // Must be set before def is moved into set_pattern; the copies of the form and name below are
  // taken for the same reason.
  def->file_paths_held = true;
  const std::vector<GuiItem> gui = def->gui;
  const std::string name = def->name;
  pattern::set_pattern(ws, saved.instance.file_name, std::move(*def));
  log_held_paths(ws, fmt::format("pattern generator \"{}\"", name), "pattern generator's", gui);
  pattern::set_pattern_enabled(ws, saved.enabled);
  pattern::set_generate_on_trigger(ws, saved.generate_on_trigger);
  ws.mark_dirty();
  // Sent last, so that the message is built once the pattern and both its flags are in place.
  ws.send(pattern::pattern_generator_message(ws));
}

// Dumps are read before any builder is made, and both error returns lie in that first loop, so a
// cancelled or failed restore leaves the workspace's generation as it was. Past the loop nothing
// ends the restore early.
Result<void, RestoreStop> restore_generation(Workspace& ws, const std::filesystem::path& library,
                                             const GenerationFile& saved, const GeneratorDumpReader& read_dump,
                                             const std::function<bool()>& cancelled) {
  std::vector<std::pair<uint16_t, TrsStoreRef>> stores;
  for (uint16_t c : saved.channels) {
    // Asked once before each dump; an empty function means the restore cannot be cancelled.
    if (cancelled && cancelled()) return err(RestoreStop{true, "cancelled"});
    auto store = read_dump(c);
    if (!store) return err(RestoreStop{false, std::move(store.error())});
    // A read may succeed and still yield no store; that channel is then passed over without an
    // error.
    if (*store) stores.emplace_back(c, std::move(**store));
  }
  std::vector<project::RestoredBuilder> builders;
  for (const BuilderInstanceFile& b : saved.builders) {
    ScriptContext ctx = held_paths(script_context(ws));
    // Builders see the rate and length of the saved generation instead of the workspace's present
    // ones. A saved rate of 0 counts as none and keeps the rate from the context.
    if (saved.sample_rate != 0) ctx.sample_rate = saved.sample_rate;
    ctx.generator_samples = saved.samples;
    auto def = ws.environment().instantiate(ScriptRole::builder, library, b.instance.file_name, ctx,
                                            gui_values(b.instance.values));
    if (!def) {
      ws.log(fmt::format("builder \"{}\" not restored: {}", b.instance.name, def.error()));
      // The remaining builders are still restored, in their saved order.
      continue;
    }
    check_script_version(ws, b.instance, def->source);
    def->file_paths_held = true;
    // Logged before def is moved into the list, so no copies are needed here.
    log_held_paths(ws, fmt::format("builder \"{}\"", def->name), "builder's", def->gui);
    builders.push_back({b.instance.file_name, b.channels, std::move(*def)});
  }
  // Stores and builders are handed over in a single call, made even when both lists are empty, so
  // the saved length and rate still arrive.
  project::restore_builders(ws, std::move(stores), saved.samples, saved.sample_rate, std::move(builders));
  return {};
}

}  // namespace quarvel::project
