/*
 * Writes workspace files in formats 3 and 4 with the fixture writer, reads them back through
 * project::open_archive and project::load, and compares the workspace that results with the
 * numbers put in. The usual path is write() to make the file, open() to make a workspace from its
 * summary, then load() to fill it. A stub takes the place of script instantiation, so decoders and
 * the pattern generator are restored without real scripts. The tests also pin down what has to
 * stay untouched when a load is cancelled, refused or given a damaged file.
 */
#include "project/legacy_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "project/legacy/legacy_writer.h"
#include "trs/trs_test_util.h"
#include "project/archive/archive_reader.h"
#include "workspace/workspace.h"
#include "project/project.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
namespace fx = legacy::fixture;

// Stands in for the script host. The file name alone decides the outcome, so one restore can
// succeed and another fail with no script on disk.
class Instances : public ScriptInstances {
 public:
  Result<InstanceDefinition, std::string> instantiate(ScriptRole, const fs::path&, std::string_view file_name,
                                                      const ScriptContext&,
                                                      const std::vector<GuiValue>& values) const override {
    if (file_name == "broken.js") return err(std::string("it throws"));
    InstanceDefinition d{std::string(file_name) + " instance", {}, ""};
    // The stored values are echoed into the gui items, which lets a test see that the "9600" of
    // the file reached the decoder.
    for (const GuiValue& v : values) d.gui.push_back(GuiItem{.id = v.id, .value = v.value});
    return d;
  }
  std::string script_version(std::string_view, std::string_view) const override { return ""; }
};

// gtest builds a new fixture object for each test, so `dir` and `env` belong to one test while the
// static counter runs on between them.
class LegacyImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, the counter the tests within
    // one process.
    dir = fs::temp_directory_path() / fmt::format("quarvel-legacy-import-{}-{}", getpid(), counter++);
    fs::create_directories(dir / "lib");
    // Has to be in place before a workspace is made, since open() hands `env` to
    // Workspace::create.
    env->script_instances = std::make_shared<Instances>();
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // caller gets a path to read. A file already under that name is truncated, which the series
    // test uses.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }
  // Makes the workspace from the file's summary alone; captures, markers and scripts come in
  // later, with project::load.
  WorkspaceRef open(const fs::path& p) {
    auto summary = project::open_archive(p);
    EXPECT_TRUE(summary) << summary.error();
    // EXPECT_TRUE does not leave the function, so a failed open needs its own return before the
    // summary is dereferenced.
    if (!summary) return nullptr;
    return Workspace::create(env, 2, summary->origin, summary->sample_rate, summary->requested_samples);
  }
  bool logged(const Workspace& ws, std::string_view text) {
    for (const auto& l : ws.event_log().lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  fs::path dir;
  std::shared_ptr<WorkspaceEnvironment> env = std::make_shared<WorkspaceEnvironment>();
  static inline int counter = 0;
};

// The levels and changes of a store, and its end.
std::pair<std::vector<std::pair<uint64_t, bool>>, int64_t> transitions(const TrsStoreRef& s) {
  // Plain pairs compare and print easily. The first one is the level at sample 0, so a channel
  // that starts low and rises at 10 begins {0, false}, {10, true}.
  std::vector<std::pair<uint64_t, bool>> out;
  for (const Transition& t : testing_util::all_transitions(s->snapshot())) out.push_back({t.sample, t.level});
  return {out, s->snapshot().end_sample};
}
using Edges = std::pair<std::vector<std::pair<uint64_t, bool>>, int64_t>;

std::vector<uint8_t> heron_blob() {
  fx::Bytes b;
  // The 4000 is what the summary must give as requested_samples. The trigger position expected
  // after the import, 0.75, agrees with (4000 - 1000) / 4000.
  b.u8(0).le(4000, 8).le(1000, 8).zeros(8).u8(0).u8(1).u8(4).u8(0).u8(0).u8(1).zeros(5).u8(1);
  b.zeros(6).zeros(3).le(0xAABBCCDD, 4);
  return b.data();
}

// Mixes entries that can be imported with ones that cannot: a measure on a marker that is not
// there, a decoder that throws, and a builder that has no place in a workspace any more. Tests
// that need a valid format 4 file share it.
fx::File4 file4() {
  fx::File4 f;
  f.channels = {fx::channel(false, {{10, true}, {20, false}, {5000, true}}, 9000),
                fx::channel(true, {{7, false}}, 9000)};
  // 1e-8 seconds a sample is 1 / 1e-8 = 100000000 samples a second, the rate the summary must
  // show.
  f.period = 1e-8;
  f.ta = {.kind = 1, .channel = 1};
  // The marker whose last value is 1 becomes the trigger marker and gives the trigger sample, 12.
  // The other two are renumbered in file order: 7 becomes 1 and 9 becomes 2.
  f.markers = {{7, 15, 0}, {8, 12, 1}, {9, 30, 0}};
  // The second measure refers to marker 99, which is not in the list above, so it is dropped while
  // the third still gets id 3.
  f.measures = {{1, 7, 8, {{9, 4}, {0, 4}}}, {0, 7, 99, {}}, {2, 9, 7, {}}};
  // The scripts are stored with Windows paths. The import has to cut them at the backslash itself,
  // as std::filesystem on POSIX takes a backslash for an ordinary character of the name.
  f.decoders = {{"C:\\scripts\\uart.js", 0, {{"baud", "9600", ""}}}, {"C:\\scripts\\broken.js", 0, {}}};
  f.builders = {{"C:\\scripts\\clock.js", 0, {}}};
  f.patterns = {{"counter.js", 0, {}}};
  f.strings = {heron_blob()};
  f.mode_byte = 1;
  // Channel 1 is listed first and shown, channel 0 second and hidden, hence the rowOrder c1, c0
  // and the hidden c0. Of the two names just "CLK" becomes a label; "Channel 1" on channel 0 does
  // not.
  f.ui.rows = {{2, 1, 0, "CLK", true}, {2, 0, 0, "Channel 1", false}};
  // Scale and offset turn into the viewport: spp is 1 / 0.5 = 2, and with the offset of -100
  // below, first is 100 * 2 = 200.
  f.ui.view_scale = 0.5;
  f.ui.view_offset = -100;
  return f;
}

// Follows one file through its summary, the load, the messages sent meanwhile, a save and a second
// load. The later checks build on the state the earlier ones leave, so their order matters.
TEST_F(LegacyImport, Format4ComesAcrossAndSavesAsCurrent) {
  const fs::path p = write("old.quarv", fx::write(file4()));
  auto summary = project::open_archive(p);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->origin.device_key, "hw:1004210012345");
  EXPECT_EQ(summary->origin.device_name, "Heron (sn 1004210012345)");
  EXPECT_EQ(summary->origin.channels.size(), 9u);
  EXPECT_EQ(summary->sample_rate, 100000000u);
  EXPECT_EQ(summary->requested_samples, 4000);

  auto ws = open(p);
  // Subscribed before the load, so that the messages sent during it are queued here.
  auto rx = ws->subscribe();
  // The empty function means that nobody asks for a cancel. With `adopt` true the file becomes the
  // workspace's own, which the file state checks below depend on.
  ASSERT_TRUE(project::load(*ws, p, dir / "lib", true, {}));
  std::vector<std::string> msgs;
  // The load ran on this thread, so its messages are already queued and the loop can stop at the
  // first empty answer instead of waiting.
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) msgs.push_back(*r.message());

  auto session = ws->capture().session();
  ASSERT_TRUE(session);
  // The file stores two channels, but the device has nine and each gets a store; store 2, which
  // has no data in the file, ends at sample 0.
  ASSERT_EQ(session->stores.size(), 9u);
  EXPECT_EQ(transitions(session->stores[0]),
            (Edges{{{0, false}, {10, true}, {20, false}, {5000, true}}, 9000}));
  EXPECT_EQ(session->stores[1]->snapshot().end_sample, 9000);
  EXPECT_EQ(session->stores[2]->snapshot().end_sample, 0);
  EXPECT_EQ(session->status->trigger_sample.load(), 12);

  const CaptureRequest req = ws->config().request();
  EXPECT_EQ(req.mode, "timing");
  EXPECT_EQ(req.logic_levels, (std::vector<float>{1.8f, 2.5f, 5.0f}));
  ASSERT_TRUE(req.trigger);
  EXPECT_EQ(req.trigger->trig_a, (TriggerDefDesc{TriggerDefDesc::Edge{1, "rising"}}));
  EXPECT_EQ(req.trigger->sequence, "a_then_b");
  EXPECT_FLOAT_EQ(req.trigger->position, 0.75f);
  EXPECT_EQ(req.trigger->mode, "normal");

  const Annotations a = ws->annotations().copy();
  EXPECT_EQ(a.markers, (std::vector<Marker>{{15, 1}, {30, 2}, {12, kTriggerMarkerId}}));
  ASSERT_EQ(a.measures.size(), 2u);
  EXPECT_EQ(a.measures[0].id, 1u);
  EXPECT_EQ(a.measures[0].marker_b, kTriggerMarkerId);
  EXPECT_EQ(a.measures[0].kinds, (std::vector<std::string>{"edges", "freq_avg"}));
  EXPECT_EQ(a.measures[0].time_precision, 4);
  EXPECT_EQ(a.measures[1].id, 3u);  // the dropped second one leaves a gap
  EXPECT_TRUE(logged(*ws, "a measurement was dropped: one of its markers is missing"));

  EXPECT_EQ(ws->file().ui_state(),
            R"({"channelLabels":{"1":"CLK"},"hiddenRows":["c0"],"rowOrder":["c1","c0"],"v":1,"viewport":{"first":200.0,"spp":2.0}})");
  ASSERT_EQ(ws->scripts().decoders().size(), 1u);
  EXPECT_EQ(ws->scripts().decoders()[0].gui[0].value, "9600");
  EXPECT_TRUE(logged(*ws, "decoder \"broken.js\" not restored: it throws"));
  ASSERT_TRUE(ws->scripts().pattern_generator());
  EXPECT_TRUE(logged(*ws, "\"clock.js\" is a Quarvel 5 signal builder, which this version has no place for: it was not restored"));
  EXPECT_TRUE(logged(*ws, "imported the Quarvel workspace " + p.string()));

  // The workspace ends up clean under the imported path, although restoring the pattern generator
  // marks it changed on the way.
  EXPECT_EQ(ws->file().state(), (std::pair<std::optional<std::string>, bool>{p.string(), false}));
  EXPECT_TRUE(ws->file().legacy());
  auto has = [&](std::string_view t) {
    return std::any_of(msgs.begin(), msgs.end(), [&](const std::string& m) { return m.find(t) != std::string::npos; });
  };
  EXPECT_TRUE(has(R"({"type":"io_progress","op":"load","done":0,"total":4})"));
  EXPECT_TRUE(has(fmt::format(R"({{"type":"file_state","path":"{}","dirty":false,"legacy":true}})", p.string())));
  EXPECT_TRUE(has(R"({"type":"state","state":"done","last_sample":9000)"));
  EXPECT_TRUE(has(R"({"type":"ui_state")"));
  // In the order of the import's steps: nothing marks the workspace changed
  // before the decoders are listed (the pattern generator does, after them).
  auto first = [&](std::string_view t) {
    // Position of the first message that holds the text. When none does, the result is
    // msgs.size(), behind every real message.
    return std::find_if(msgs.begin(), msgs.end(), [&](const std::string& m) { return m.find(t) != std::string::npos; }) -
           msgs.begin();
  };
  EXPECT_LT(first(R"({"type":"annotations")"), first(R"({"type":"decoders")"));
  EXPECT_LT(first(R"({"type":"decoders")"), first(R"({"type":"file_state")"));
  // The restored decoder runs as a fresh one does: its run speaks in the log
  // (this fixture's script has no entry point).
  bool ran = false;
  // The decoder runs on its own time, so the log is polled, for at most 1500 * 20 ms = 30 seconds.
  for (int i = 0; i < 1500 && !ran; ++i) {
    ran = logged(*ws, "decoder [uart.js instance]: ");
    if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ran) << "the imported decoder never ran";

  // Saved, it is a current archive that loads back the same.
  const fs::path saved = dir / "new.quarv";
  ASSERT_TRUE(project::save_to(*ws, saved, [] { return false; }));
  // The save makes its target the workspace's file, and that target is a current archive, so the
  // legacy flag is gone.
  EXPECT_FALSE(ws->file().legacy());
  auto again = open(saved);
  ASSERT_TRUE(project::load(*again, saved, dir / "lib", true, {}));
  ASSERT_EQ(again->capture().session()->stores.size(), 9u);
  for (size_t c = 0; c < 9; ++c)
    EXPECT_EQ(transitions(again->capture().session()->stores[c]), transitions(session->stores[c])) << c;
  EXPECT_EQ(again->config().request(), req);
  EXPECT_EQ(again->annotations().copy().markers, a.markers);
  EXPECT_EQ(again->file().ui_state(), ws->file().ui_state());
  EXPECT_FALSE(again->file().legacy());
}

// The file names its decoders by title, not by path. "I2C" must find the library script although
// title and file name are in lower case there; "CAN" has no script and is reported instead.
TEST_F(LegacyImport, Format3FindsTitledScriptsByName) {
  std::ofstream(dir / "lib" / "i2c.js") << "/* <NAME>i2c</NAME> */\n";
  fx::File3 f;
  f.key = "1004210054321-DEMO";
  f.channels = {fx::channel(false, {{1500, true}}, 3000)};
  // Sample numbers in this file count from before the start, which the import subtracts: the edge
  // at 1500 lands on 500 and the end at 3000 on 2000.
  f.start = 1000;
  f.decoders = {{"I2C", {{"rate", "400", ""}}}, {"CAN", {}}};
  f.builders = {};
  const fs::path p = write("zvk.quarv", fx::write(f));
  auto summary = project::open_archive(p);
  ASSERT_TRUE(summary) << summary.error();
  // A key ending in -DEMO belongs to no real device, so the origin holds the series key and no
  // serial.
  EXPECT_EQ(summary->origin.device_key, "heron");
  EXPECT_FALSE(summary->origin.serial);
  auto ws = open(p);
  ASSERT_TRUE(project::load(*ws, p, dir / "lib", true, {}));
  ASSERT_EQ(ws->scripts().decoders().size(), 1u);
  EXPECT_EQ(ws->scripts().decoders()[0].file_name, "i2c.js");
  EXPECT_TRUE(logged(*ws, "\"CAN\" is not installed in this library, so it was not restored"));
  EXPECT_EQ(transitions(ws->capture().session()->stores[0]),
            (Edges{{{0, false}, {500, true}}, 2000}));
}

// The import reads the file the open checked, not whatever the path names by then.
TEST_F(LegacyImport, ReadsTheFileItWasHandedNotThePathAgain) {
  const fs::path p = write("old.quarv", fx::write(file4()));
  auto ws = open(p);
  auto opened = project::open_workspace_file(p);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(opened->legacy);
  // Renaming over `p` replaces the directory entry, but the file opened before stays readable
  // through its handle. An end of 9000 below shows that the handle was read, as the four new bytes
  // hold no such channel.
  fs::rename(write("other.quarv", {'P', 'K', 3, 4}), p);
  ASSERT_TRUE(legacy::import(*ws, std::move(opened->legacy_file), p, dir / "lib", true, {}));
  EXPECT_EQ(ws->capture().session()->stores[0]->snapshot().end_sample, 9000);
}

TEST_F(LegacyImport, CancelledImportChangesNothing) {
  const fs::path p = write("old.quarv", fx::write(file4()));
  auto ws = open(p);
  const uint64_t gen = ws->capture().data_gen();
  int asked = 0;
  // Answers no to the first question and yes from the second on, so the cancel arrives with the
  // import already under way but nothing installed yet.
  auto r = project::load(*ws, p, dir / "lib", true, [&] { return ++asked > 1; });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_EQ(ws->capture().data_gen(), gen);
  EXPECT_FALSE(ws->file().legacy());
  EXPECT_FALSE(ws->file().ui_state());
}

TEST_F(LegacyImport, ProbeNamesEverySeries) {
  struct Case {
    std::string key;
    uint8_t family;
    uint64_t channels;
    std::string name;
    uint64_t rate;  // the series' default: the file records none
  };
  const std::vector<Case> cases = {
      {"1003050777", 3, 4, "Curlew-2 (sn 1003050777)", 50000000},
      {"1003250777", 8, 4, "Plover (sn 1003250777)", 250000000},
      {"1004210777", 4, 9, "Heron (sn 1004210777)", 200000000},
      {"1004251777", 7, 9, "Egret-X (sn 1004251777)", 250000000},
      {"1005054777", 5, 54, "Osprey-L (sn 1005054777)", 1000000000},
      {"1005018777-DEMO", 5, 18, "", 1000000000},
      {"X", 9, 2, "unknown device (sn X)", 1},
  };
  for (const Case& c : cases) {
    fx::File4 f;
    f.key = c.key;
    f.family = c.family;
    f.model = 0;
    f.channel_count = c.channels;
    f.store_version = 3;  // no sample period
    // Each case overwrites the same file, which is read before the next one is written.
    auto summary = project::open_archive(write("series.quarv", fx::write(f)));
    ASSERT_TRUE(summary) << c.key << ": " << summary.error();
    EXPECT_EQ(summary->origin.channels.size(), c.channels) << c.key;
    EXPECT_EQ(summary->sample_rate, c.rate) << c.key;
    // An empty name marks the demo case, which is checked by its series key instead of a device
    // name.
    if (c.name.empty()) EXPECT_EQ(summary->origin.device_key, "ospreys");
    else EXPECT_EQ(summary->origin.device_name, c.name);
  }
}

TEST_F(LegacyImport, RefusedAndDamagedFilesChangeNothing) {
  fx::File3 curlew;
  // Kind 3 in a format 3 file is refused with a text naming the device, whereas family 3 in a
  // format 4 file opens as a Curlew-2 in the test above.
  curlew.device_kind = 3;
  std::vector<uint8_t> cut = fx::write(file4());
  cut.resize(cut.size() / 2);
  // A channel count no device has would become that many channels.
  fx::File4 wide = file4();
  wide.channel_count = 5000;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"curlew.quarv", fx::write(curlew),
       "This workspace was captured on an Curlew, a device this version does not drive. Quarvel 5 still opens it."},
      {"cut.quarv", cut, std::string(project::kDamagedText)},
      {"wide.quarv", fx::write(wide), std::string(project::kDamagedText)},
  };
  const fs::path good = write("good.quarv", fx::write(file4()));
  for (const Case& c : cases) {
    const fs::path p = write(c.name, c.bytes);
    auto summary = project::open_archive(p);
    ASSERT_FALSE(summary) << c.name;
    EXPECT_EQ(summary.error(), c.expected);
    if (std::string_view(c.name) == "wide.quarv") continue;  // refused before any workspace is made
    // Loading it into a workspace made from another file leaves that
    // workspace as it was.
    auto ws = open(good);
    const uint64_t gen = ws->capture().data_gen();
    auto r = project::load(*ws, p, dir / "lib", true, {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text, c.expected);
    EXPECT_EQ(ws->capture().data_gen(), gen);
    EXPECT_FALSE(ws->file().legacy());
    EXPECT_FALSE(ws->file().ui_state());
    EXPECT_FALSE(logged(*ws, "imported"));
  }
  // Nothing was written beside the files.
  size_t files = 0;
  // A regular file adds 1 and the "lib" directory adds 0; the iterator does not go into
  // subdirectories.
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 4u);  // the three written here and good.quarv
}

}  // namespace
}  // namespace quarvel
