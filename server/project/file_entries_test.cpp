/*
 * Checks the conversions between a live workspace and the JSON records of its file, together with
 * the pieces around them: progress messages, the dirty mark, marker and measure ids, held file
 * paths and the attaching of a device. A test builds a demo workspace, changes it through its
 * services, and reads the result back as a record, a copy, an event log line or a message.
 * Messages reach a test through a subscription that must be opened before the action under test,
 * and draining it starts the next count from nothing. Script restores run against a fake engine
 * handed in through the workspace environment.
 */
#include "project/file_entries.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <thread>

#include "analysis/measures.h"
#include "device/demo.h"
#include "project/entries/entry_readers.h"
#include "project/entries/pretty_writer.h"
#include "instances/pattern_slot.h"
#include "project/held_paths.h"
#include "project/io_progress.h"
#include "workspace/annotations_service.h"
#include "workspace/saved_records.h"
#include "workspace/test_doubles.h"
#include "workspace/test_events.h"
#include "workspace/workspace_facts.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

// A null environment gives a workspace without a script engine; tests that restore scripts must
// pass one that holds an engine. `id` has to be the id of a demo model, because the result of the
// lookup is dereferenced straight away for the rate and depth limits.
WorkspaceRef demo_workspace(EnvironmentRef env = nullptr, const char* id = "heron") {
  const DemoModel* m = DemoModel::from_id(id);
  return Workspace::create(std::move(env), 1, DemoDevice{m}, m->max_sample_rate, m->max_depth);
}

using test_events::drain;

// Counts messages, not occurrences: a message adds one however often the text is in it. The match
// is on the compact form `"type":"x"`, so a space after the colon would make the count 0.
size_t count_of(const std::vector<std::string>& msgs, std::string_view type) {
  size_t n = 0;
  for (const auto& m : msgs) n += m.find(fmt::format("\"type\":\"{}\"", type)) != std::string::npos;
  return n;
}

TEST(IoProgress, ThrottlesButNeverTheFirstOrLast) {
  std::vector<std::string> sent;
  auto sink = [&](std::string t) { sent.push_back(std::move(t)); };
  {
    // A total of 0 goes out as 1, so a job with nothing to count still reports 0 of 1 and then 1
    // of 1.
    IoProgress p(sink, "save", 0);
    p.step();
  }
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"type":"io_progress","op":"save","done":0,"total":1})",
                                            R"({"type":"io_progress","op":"save","done":1,"total":1})"}));
  // Creating an IoProgress already sends a message, so the list has to be emptied before the next
  // one is made, not after.
  sent.clear();
  IoProgress p(sink, "load", 3);
  p.step();
  p.step();
  p.step();
  // Creation sends 0, the first step sends 1, the second step is held back, and the third goes out
  // because it reaches the total. That is why the list jumps from 1 to 3.
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"type":"io_progress","op":"load","done":0,"total":3})",
                                            R"({"type":"io_progress","op":"load","done":1,"total":3})",
                                            R"({"type":"io_progress","op":"load","done":3,"total":3})"}));
  sent.clear();
  IoProgress q(sink, "export", 10);
  q.set(4);   // first after creation: sent
  q.set(5);   // held back
  q.set(99);  // beyond the total: total of total, sent
  // The three are the 0 sent at creation, the 4, and the 99 cut down to 10; the 5 never went out.
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.back(), R"({"type":"io_progress","op":"export","done":10,"total":10})");
}

TEST(FileState, FirstChangeAnnouncesOnceAndSaveRearms) {
  auto ws = demo_workspace();
  auto rx = ws->subscribe();
  ws->mark_dirty();
  ws->mark_dirty();
  // Only the step from clean to changed is announced; the second mark finds the workspace already
  // changed and sends nothing.
  EXPECT_EQ(count_of(drain(rx), "file_state"), 1u);
  ws->file().set_ui_state(std::string("{\"a\":1}"));
  EXPECT_TRUE(drain(rx).empty());  // set_ui_state never touches the dirty mark
  ws->file().loaded(std::string("/x/a.quarv"));
  EXPECT_EQ(ws->file().state(), (std::pair<std::optional<std::string>, bool>{"/x/a.quarv", false}));
  ws->mark_dirty();
  // The whole list is compared, so this also shows that loaded() sent nothing itself: the one
  // message comes from the first mark after it, and already carries the new path.
  EXPECT_EQ(drain(rx), (std::vector<std::string>{R"({"type":"file_state","path":"/x/a.quarv","dirty":true,"legacy":false})"}));
  ws->file().loaded(std::nullopt);  // not adopted: the path stays, changed
  EXPECT_EQ(ws->file().state(), (std::pair<std::optional<std::string>, bool>{"/x/a.quarv", true}));
}

TEST(SavedRecords, ConversionsAndRestoreCounters) {
  // Unknown kinds are dropped and a repeated kind is kept once, at the place where it first stood.
  EXPECT_EQ(measures::parse_kinds(std::vector<std::string>{"freq_avg", "nonsense", "edges", "freq_avg"}),
            (std::vector<std::string>{"freq_avg", "edges"}));
  // The two records order their fields differently: a Marker is position then id, a SavedMarker id
  // then position, so {10, 1} becomes {1, 10}. The trigger marker is left out of the saved list.
  std::vector<Marker> live{{10, 1}, {20, kTriggerMarkerId}, {30, 3}};
  std::vector<SavedMarker> saved = saved_markers(live);
  EXPECT_EQ(saved, (std::vector<SavedMarker>{{1, 10}, {3, 30}}));

  AnnotationsService service([](std::string) {});
  // The service starts with a trigger marker at 99 and a user marker 7, to show which of the two a
  // restore replaces.
  service.set(Annotations{.markers = {{99, kTriggerMarkerId}, {5, 7}}});
  service.restore(copy_markers(saved),
                  restore_measures({SavedMeasure{4, "k", 2, true, kTriggerMarkerId, 3, {"edges", "x"}, 1, 2}}));
  const Annotations a = service.copy();
  // The saved markers take the place of the user's marker 7, while the trigger marker, which no
  // saved list carries, survives the restore.
  EXPECT_EQ(a.markers, (std::vector<Marker>{{10, 1}, {30, 3}, {99, kTriggerMarkerId}}));
  // The counters end at the highest restored id itself, 3 for markers and 4 for measures, not one
  // above it. The replaced marker 7 leaves no trace in them.
  EXPECT_EQ(a.next_marker_id, 3u);
  EXPECT_EQ(a.next_measure_id, 4u);
  ASSERT_EQ(a.measures.size(), 1u);
  // A restored measure comes back pending, as its record brings the settings but no results. The
  // unknown kind "x" is filtered out on the way in, so saving it again gives the record without
  // it.
  EXPECT_TRUE(a.measures[0].pending);
  EXPECT_EQ(a.measures[0].kinds, (std::vector<std::string>{"edges"}));
  EXPECT_EQ(saved_measures(a.measures)[0], (SavedMeasure{4, "k", 2, true, kTriggerMarkerId, 3, {"edges"}, 1, 2}));

  std::vector<GuiItem> items(3);
  items[0].id = "a";
  items[0].value = "1";
  items[1].value = "no id";
  items[2].id = "b";
  items[2].value = "2";
  items[2].engineering_value = "2 k";
  // An item without an id is left out even though it has a value, and the engineering value is
  // recorded only for the item that has one.
  EXPECT_EQ(collect_saved_values(items),
            (std::vector<SavedValue>{{"a", "1", std::nullopt}, {"b", "2", std::string("2 k")}}));
}

TEST(FileEntries, CreatedTimeForm) {
  using namespace std::chrono;
  // The time zone is state of the whole process, and tzset() is what makes the C library take up a
  // changed TZ. It therefore follows each change here, including the removal at the end, so that
  // later tests don't run in the invented zone.
  setenv("TZ", "UTC", 1);
  tzset();
  const system_clock::time_point base{seconds(1773151509)};  // 2026-03-10T14:05:09Z
  EXPECT_EQ(project::rfc3339_local(base), "2026-03-10T14:05:09+00:00");
  EXPECT_EQ(project::rfc3339_local(base + milliseconds(123)), "2026-03-10T14:05:09.123+00:00");
  EXPECT_EQ(project::rfc3339_local(base + microseconds(123456)), "2026-03-10T14:05:09.123456+00:00");
  // Six digits would lose the last 700 ns, so the form goes to nine and keeps the trailing zeros.
  // Passing this sum as a system_clock time point compiles only where that clock ticks in
  // nanoseconds.
  EXPECT_EQ(project::rfc3339_local(base + nanoseconds(123456700)), "2026-03-10T14:05:09.123456700+00:00");
  // POSIX counts TZ offsets westwards, so the minus sign means east: 14:05:09 UTC becomes 15:05:09
  // with the offset +01:00.
  setenv("TZ", "XYZ-1", 1);  // one hour east of UTC
  tzset();
  EXPECT_EQ(project::rfc3339_local(base), "2026-03-10T15:05:09+01:00");
  unsetenv("TZ");
  tzset();
}

TEST(FileEntries, NewWorkspaceSavesEmptyCapture) {
  auto ws = demo_workspace(nullptr, "ospreym");
  // There is no session yet, so the record has to be built from defaults: no samples, no trigger
  // sample and a trigger count of 0.
  const project::CaptureFile f = project::capture_file_of(*ws);
  EXPECT_EQ(f.last_sample, 0);
  EXPECT_FALSE(f.trigger_sample);
  EXPECT_EQ(f.trigger_count, 0u);
  const project::Manifest m = project::manifest_of(*ws, "t");
  EXPECT_EQ(m.device.device_key, "ospreym");
  EXPECT_EQ(m.device.device_name, "Osprey-M (demo)");
  EXPECT_FALSE(m.device.serial);
  EXPECT_FALSE(project::decoders_file_of(*ws));
  EXPECT_FALSE(project::pattern_file_of(*ws));
  // With no builders, what decides is whether a generator row holds data: no channels gives no
  // entry, while channel 3 alone gives one even at a length of 0.
  EXPECT_FALSE(project::generation_file_of(*ws, 0, {}));
  EXPECT_TRUE(project::generation_file_of(*ws, 0, {3}));
  ws->annotations().place_trigger_marker(5);  // the trigger marker alone is not saved
  EXPECT_FALSE(project::annotations_file_of(*ws));
}

TEST(FileEntries, NanSettingsAreRefusedAtSave) {
  CaptureRequest r;
  EXPECT_FALSE(project::unsavable_settings(r));
  // 1e39 lies above the largest float, about 3.4e38, which is how it turns into infinity again on
  // reading. A NaN has no such number to be written as.
  r.logic_levels = {std::numeric_limits<float>::infinity()};  // written as 1e39, reads back
  EXPECT_FALSE(project::unsavable_settings(r));
  r.channel_thresholds = {std::nanf("")};
  // The infinity set above is still in the request, so the check passes over it and names the
  // setting that is really at fault.
  EXPECT_EQ(project::unsavable_settings(r), "the capture settings hold a channel threshold that is not a number");
}

// The entries of one workspace, written, read and installed into another,
// give the same entries again.
TEST(FileEntries, CaptureAndAnnotationsRoundTripThroughAWorkspace) {
  auto src = demo_workspace();
  CaptureRequest r;
  r.mode = "state";
  // Values at the edge of what the text can carry: an infinity, and the largest int64, which would
  // come back changed if it went through a double.
  r.logic_levels = {1.8f, -std::numeric_limits<float>::infinity()};
  r.generator_samples = std::numeric_limits<int64_t>::max();
  src->config().set_request(r);
  src->config().set_trigger_count(9);
  src->config().set_edited_channels({2, 4});
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample = 1000;
  status->trigger_sample = 400;
  status->set_state(CaptureState::done);
  src->set_session(CaptureSession::create({TrsStore::create()}, status, std::stop_source{}));
  src->annotations().update([](Annotations& a) {
    // The trigger marker does not go into the annotations entry, yet measure 2 refers to it. It
    // has to return from the capture's trigger sample, which is 400 as well.
    a.markers = {{5, 1}, {7, 3}, {400, kTriggerMarkerId}};
    a.measures = {Measure{.id = 2, .kind = "k", .channel = 1, .marker_a = kTriggerMarkerId, .marker_b = 3, .kinds = {"edges"}}};
  });

  const std::string capture_text = project::pretty_json(project::capture_file_of(*src));
  const std::string annotations_text = project::pretty_json(*project::annotations_file_of(*src));

  auto dst = demo_workspace();
  // Subscribed before anything is installed, so that the count below covers the whole restore.
  auto rx = dst->subscribe();
  auto capture = project::from_json_slice<project::CaptureFile>(capture_text);
  ASSERT_TRUE(capture);
  auto annotations = project::from_json_slice<project::AnnotationsFile>(annotations_text);
  ASSERT_TRUE(annotations);
  // Read before the install, which must move the generation on by exactly one.
  const uint64_t gen = dst->capture().data_gen();
  project::install_capture(*dst, *capture, {TrsStore::create()});
  project::restore_annotations(*dst, *annotations, capture->trigger_sample);
  EXPECT_EQ(dst->capture().data_gen(), gen + 1);
  EXPECT_EQ(capture_state(*dst).first, "done");
  // Markers, measures and the trigger marker are put in place in several steps, but the clients
  // get a single message for them.
  EXPECT_EQ(count_of(drain(rx), "annotations"), 1u);
  // Comparing the written text covers the fields of the record at once, including those this test
  // doesn't set itself.
  EXPECT_EQ(project::pretty_json(project::capture_file_of(*dst)), capture_text);
  EXPECT_EQ(project::pretty_json(*project::annotations_file_of(*dst)), annotations_text);
  const Annotations a = dst->annotations().copy();
  EXPECT_EQ(a.markers.back(), (Marker{400, kTriggerMarkerId}));
  EXPECT_EQ(a.next_marker_id, 3u);
}

TEST(FileEntries, NoTriggerSampleNoTriggerMarker) {
  auto ws = demo_workspace();
  project::CaptureFile f = project::default_capture_file();
  // No stores at all is accepted here: a record without a capture still installs its geometry and
  // settings.
  project::install_capture(*ws, f, {});
  project::restore_annotations(*ws, std::nullopt, f.trigger_sample);
  EXPECT_TRUE(ws->annotations().copy().markers.empty());
  // The workspace was created with the demo model's maximum rate; the 1 shows that the geometry of
  // the installed record replaced it.
  EXPECT_EQ(ws->config().geometry().sample_rate, 1u);
}

// A script engine that never reads the library: the file name alone decides the outcome. A name
// with a slash or ".." and "gone.js" fail with an error text; other names give a definition whose
// source states version 2.0 and whose form has one item for each value passed in. The contexts
// received are kept so that tests can see what the restores told the engine.
class FakeInstances : public ScriptInstances {
 public:
  Result<InstanceDefinition, std::string> instantiate(ScriptRole role, const std::filesystem::path&,
                                                      std::string_view file_name, const ScriptContext& ctx,
                                                      const std::vector<GuiValue>& values) const override {
    // Recorded before the name is looked at, so calls that fail are in the list too.
    contexts.push_back(ctx);
    if (file_name.find('/') != std::string_view::npos || file_name.find("..") != std::string_view::npos)
      return err(fmt::format("invalid script file name \"{}\"", file_name));
    if (file_name == "gone.js") return err(std::string("cannot read /lib/gone.js: No such file or directory"));
    InstanceDefinition d{std::string(file_name) + " instance", {}, "// VERSION: 2.0\n"};
    // The id decides the kind of form element: "src" and "dst" become file elements, anything else
    // plain text. The tests on held paths depend on this.
    for (const GuiValue& v : values) {
      const GuiItemType type = v.id == "src" ? GuiItemType::file_load
                               : v.id == "dst" ? GuiItemType::file_save
                                               : GuiItemType::text_input;
      d.gui.push_back(GuiItem{.id = v.id, .item_type = type, .value = v.value});
    }
    return d;
  }
  std::string script_version(std::string_view, std::string_view source) const override {
    return source.find("VERSION: 2.0") != std::string_view::npos ? "2.0" : "";
  }
  // Mutable because instantiate() is const in the interface.
  mutable std::vector<ScriptContext> contexts;
};

TEST(FileEntries, ScriptRestoresLogWhatTheyLeaveOut) {
  auto env = std::make_shared<WorkspaceEnvironment>();
  auto instances = std::make_shared<FakeInstances>();
  env->script_instances = instances;
  auto ws = demo_workspace(env);
  // Five restores, of which the first two fail. The others differ in their saved version: one
  // other than the installed 2.0, one equal to it, and one empty.
  project::restore_decoder(*ws, "/lib", ScriptInstance{"../evil.js", "", "Evil", {}});
  project::restore_decoder(*ws, "/lib", ScriptInstance{"gone.js", "", "Gone", {}});
  project::restore_decoder(*ws, "/lib", ScriptInstance{"uart.js", "1.0", "UART", {{"baud", "9600", std::nullopt}}});
  project::restore_decoder(*ws, "/lib", ScriptInstance{"spi.js", "2.0", "SPI", {}});
  project::restore_decoder(*ws, "/lib", ScriptInstance{"i2c.js", "", "I2C", {}});
  const std::vector<std::string> lines = ws->event_log().lines();
  auto has = [&](std::string_view text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("decoder \"Evil\" not restored: invalid script file name \"../evil.js\""));
  EXPECT_TRUE(has("decoder \"Gone\" not restored: cannot read /lib/gone.js"));
  EXPECT_TRUE(has("uart.js: saved with version 1.0, version 2.0 is installed"));
  EXPECT_FALSE(has("spi.js: saved with version"));
  // A failed restore leaves no placeholder behind, so uart.js, the third one tried, is the first
  // decoder in the list.
  ASSERT_EQ(ws->scripts().decoders().size(), 3u);
  // The saved value went into the engine as an input and came back in the form, so the decoder
  // starts with the user's setting.
  EXPECT_EQ(ws->scripts().decoders()[0].gui[0].value, "9600");
  EXPECT_NE(ws->scripts().decoders()[0].id, ws->scripts().decoders()[1].id);
  // Saved again, the versions are those of the scripts now installed.
  EXPECT_EQ(project::decoders_file_of(*ws)->instances[0].script_version, "2.0");

  // Both flags are saved as false; one ends up with the pattern generator, the other in the
  // workspace's configuration.
  project::restore_pattern(*ws, "/lib", project::PatternFile{{"pg.js", "", "PG", {}}, false, false});
  ASSERT_TRUE(ws->scripts().pattern_generator());
  EXPECT_FALSE(ws->scripts().pattern_generator()->enabled);
  EXPECT_FALSE(ws->config().generate_on_trigger());

  // Generation: an absent dump is skipped, the rate and length reach the builder.
  project::GenerationFile g{-5, 1000, {0, 1}, {BuilderInstanceFile{{"b.js", "", "B", {}}, {1}}}};
  // Kept here so that the test can compare the installed store with the very one the reader hands
  // out.
  auto store = TrsStore::create();
  auto done = project::restore_generation(
      *ws, "/lib", g,
      [&](uint16_t c) -> Result<std::optional<TrsStoreRef>, std::string> {
        // Only channel 0 has a dump. Channel 1 is listed in the record as well, but a reader that
        // answers with none is no error.
        if (c == 0) return std::optional<TrsStoreRef>(store);
        return std::optional<TrsStoreRef>();
      },
      [] { return false; });
  ASSERT_TRUE(done);
  EXPECT_EQ(instances->contexts.back().sample_rate, 1000u);
  // The saved length of -5 reaches the builder's script context as it stands, yet the layout
  // checked next holds 0 beside the rate of 1000.
  EXPECT_EQ(instances->contexts.back().generator_samples, -5);
  EXPECT_EQ(ws->generation().layout(), (std::pair<int64_t, uint64_t>{0, 1000}));
  EXPECT_EQ(ws->generation().channel(0), store);
  ASSERT_EQ(ws->generation().copy().builders.size(), 1u);

  // The reader is an empty function, which would throw if it were called. The cancel must
  // therefore be looked at before the first dump is read.
  auto cancelled = project::restore_generation(*ws, "/lib", g, {}, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().cancelled);
}

TEST(FileEntries, RestoredFilePathsAreHeldUntilTheSettingsAreSubmitted) {
  auto env = std::make_shared<WorkspaceEnvironment>();
  auto instances = std::make_shared<FakeInstances>();
  env->script_instances = instances;
  auto ws = demo_workspace(env);
  // "note" looks like a path but belongs to a text element, so it must be neither held nor named
  // in the log.
  const std::vector<SavedValue> values{{"src", "/home/u/.ssh/id", std::nullopt},
                                          {"dst", "/tmp/out", std::nullopt},
                                          {"note", "/not/a/file/element", std::nullopt}};
  project::restore_pattern(*ws, "/lib", project::PatternFile{{"pg.js", "", "PG", values}, true, false});
  project::GenerationFile g{100, 1000, {}, {BuilderInstanceFile{{"b.js", "", "B", values}, {1}}}};
  // The record lists no channels, so the empty reader is never needed.
  ASSERT_TRUE(project::restore_generation(*ws, "/lib", g, {}, [] { return false; }));
  ASSERT_EQ(instances->contexts.size(), 2u);
  // The engine is told about the hold while it creates the instance, and the instance keeps the
  // flag afterwards; both are checked, for the pattern generator and for the builder.
  for (const ScriptContext& c : instances->contexts) EXPECT_TRUE(c.file_paths_held);
  ASSERT_TRUE(ws->scripts().pattern_generator());
  EXPECT_TRUE(ws->scripts().pattern_generator()->file_paths_held);
  ASSERT_EQ(ws->generation().copy().builders.size(), 1u);
  EXPECT_TRUE(ws->generation().copy().builders[0].file_paths_held);
  // The paths stay in the form and are saved back as they came.
  EXPECT_EQ(project::pattern_file_of(*ws)->instance.values[0].value, "/home/u/.ssh/id");

  // Each notice must be logged exactly once, with both held ids in one line rather than a line for
  // each path.
  const std::vector<std::string> lines = ws->event_log().lines();
  for (const char* line : {"pattern generator \"pg.js instance\": the file paths of src, dst restored from the file are "
                           "not used until they are chosen again in the pattern generator's settings or the script "
                           "is allowed file system access",
                           "builder \"b.js instance\": the file paths of src, dst restored from the file are not used "
                           "until they are chosen again in the builder's settings or the script is allowed file "
                           "system access"})
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(line) != std::string::npos; }), 1)
        << line;

  // A form opened again is held while it shows a restored path of the same script.
  struct Case {
    const char* what;
    ScriptRole role;
    const char* file_name;
    std::vector<GuiValue> values;
    bool held;
  };
  // A form counts as held when the role, the script and at least one pair of id and value match a
  // held instance. Changing "src" alone leaves "/tmp/out" matching, so the second case is still
  // held; the same path under "dst" instead of "src" doesn't match.
  const std::vector<Case> cases{
      {"the restored values", ScriptRole::pattern, "pg.js", {{"src", "/home/u/.ssh/id", {}}, {"dst", "/tmp/out", {}}}, true},
      {"one path kept, one chosen anew", ScriptRole::builder, "b.js", {{"src", "/mine", {}}, {"dst", "/tmp/out", {}}}, true},
      {"both chosen anew", ScriptRole::pattern, "pg.js", {{"src", "/mine", {}}, {"dst", "/mine2", {}}}, false},
      {"no values", ScriptRole::builder, "b.js", {}, false},
      {"another script", ScriptRole::pattern, "other.js", {{"src", "/home/u/.ssh/id", {}}}, false},
      {"a role with no held instance", ScriptRole::decoder, "pg.js", {{"src", "/home/u/.ssh/id", {}}}, false},
      {"a path under another id", ScriptRole::builder, "b.js", {{"dst", "/home/u/.ssh/id", {}}}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(project::form_shows_held_paths(*ws, c.role, c.file_name, c.values), c.held) << c.what;

  // Submitted again by the user, the pattern generator holds nothing.
  pattern::set_pattern(*ws, "pg.js", InstanceDefinition{"PG", {}, ""});
  EXPECT_FALSE(ws->scripts().pattern_generator()->file_paths_held);
  // The values are those of the first case, which were held a moment ago: the hold belongs to the
  // instance, not to the path.
  EXPECT_FALSE(project::form_shows_held_paths(*ws, ScriptRole::pattern, "pg.js", cases[0].values));
}

TEST(FileEntries, WithoutScriptEngineScriptsAreLoggedNotRestored) {
  // No environment is given, so there is no engine to ask. The restore must end in a log line and
  // not in a call through a null pointer.
  auto ws = demo_workspace();
  project::restore_decoder(*ws, "/lib", ScriptInstance{"uart.js", "", "UART", {}});
  EXPECT_TRUE(ws->scripts().decoders().empty());
  EXPECT_NE(ws->event_log().lines().back().find("decoder \"UART\" not restored: the script engine is not available in this build"),
            std::string::npos);
}

TEST(FileJobs, AttachDeviceOnlyBindsFileWorkspaces) {
  auto demo = demo_workspace();
  auto rx = demo->subscribe();
  attach_device(*demo, "1004210001", "heron");
  // A workspace with a demo device keeps it: no message goes out and its key doesn't change.
  EXPECT_TRUE(drain(rx).empty());
  EXPECT_EQ(device_key(*demo), "heron");

  auto env = testing_doubles::environment_with(std::make_shared<testing_doubles::FakeModelTable>());
  // A workspace opened from a file has only a description of its device. Attaching must replace
  // that origin with the device itself, which is why file_origin() is checked before and after.
  auto file = Workspace::create(env, 2, FileOrigin{"hw:1004210001", "Heron (sn 1004210001)", std::string("1004210001"), {}}, 1, 1);
  EXPECT_TRUE(file_origin(*file));
  auto frx = file->subscribe();
  attach_device(*file, "1004210001", "Heron");
  const auto msgs = drain(frx);
  ASSERT_EQ(count_of(msgs, "device_attached"), 1u);
  // The serial is handed over without the "hw:" prefix, but the message and the key read
  // afterwards carry it.
  EXPECT_NE(msgs.back().find("\"device\":\"hw:1004210001\""), std::string::npos) << msgs.back();
  EXPECT_FALSE(file_origin(*file));
  EXPECT_EQ(device_key(*file), "hw:1004210001");
}

}  // namespace
}  // namespace quarvel
