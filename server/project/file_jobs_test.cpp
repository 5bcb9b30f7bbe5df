/*
 * Runs whole saves and loads on real files: a prepared workspace is written to an archive, the
 * archive is opened for its summary, a second workspace is created from that summary, and the load
 * fills it. The tests then compare entries, messages and log lines, or damage the archive first
 * and check that the load leaves the workspace untouched. The cancel callback is also used as a
 * probe, since counting its calls shows how far a job came. An empty callback means that the job
 * can't be cancelled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "device/demo.h"
#include "project/archive/zip_reader.h"
#include "project/file_entries.h"
#include "project/file_open.h"
#include "project/project.h"
#include "project/restores.h"
#include "workspace/test_events.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

class FileJobsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart, the counter the tests
    // within one process. A shared folder would upset the test that counts the files in it.
    dir = fs::temp_directory_path() / fmt::format("quarvel-file-jobs-{}-{}", getpid(), counter++);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  static inline int counter = 0;
};

using test_events::drain;

bool any_has(const std::vector<std::string>& msgs, std::string_view text) {
  for (const auto& m : msgs)
    if (m.find(text) != std::string::npos) return true;
  return false;
}

// Builds a store from edges given as time and new level. The level after the last edge is held
// until `end`, so `end` must not lie before that edge; without edges the line is low throughout.
// Publishing comes last, once the whole signal is written.
TrsStoreRef store_with(const std::vector<std::pair<uint64_t, bool>>& edges, uint64_t end) {
  auto s = TrsStore::create();
  auto w = s->writer();
  bool level = false;
  for (auto [t, l] : edges) {
    w.push(t, l);
    level = l;
  }
  w.hold_until(end, level);
  w.publish();
  return s;
}

// A workspace with something in nearly every entry: a finished capture, settings, annotations and
// a page state, marked as changed. It has no script engine.
WorkspaceRef captured_workspace() {
  const DemoModel* m = DemoModel::from_id("plover");
  auto ws = Workspace::create(nullptr, 1, DemoDevice{m}, m->max_sample_rate, m->max_depth);
  std::vector<TrsStoreRef> stores;
  for (uint32_t c = 0; c < channel_count(*ws); ++c) {
    std::vector<std::pair<uint64_t, bool>> edges;
    // Channel c has 5000 edges that are c + 2 samples apart, the first one rising at sample 1. For
    // channel 0 the last edge is at 9999 and the store ends at 20000; for channel 3 they are 24996
    // and 80000, the latter being the last sample of the capture.
    for (uint64_t t = 0; t < 5000; ++t) edges.push_back({t * (c + 2) + 1, t % 2 == 0});
    stores.push_back(store_with(edges, 20000 * (c + 1)));
  }
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample = 80000;
  status->trigger_sample = 1234;
  status->set_state(CaptureState::done);
  ws->set_session(CaptureSession::create(std::move(stores), status, std::stop_source{}));
  CaptureRequest r;
  r.logic_levels = {1.8f, std::numeric_limits<float>::infinity()};
  r.pulls = {"up", "none"};
  ws->config().set_request(r);
  ws->config().set_trigger_count(3);
  ws->annotations().update([](Annotations& a) {
    a.markers = {{100, 1}, {200, 2}};
    a.measures = {Measure{.id = 1, .kind = "k", .channel = 1, .marker_a = kTriggerMarkerId, .marker_b = 2, .kinds = {"edges"}}};
  });
  // The uneven spacing is deliberate: a save that parsed and rewrote this text would change it.
  ws->file().set_ui_state(std::string(R"({"zoom": 3,  "x":[1,2]})"));
  ws->mark_dirty();
  return ws;
}

// Every entry of an archive, by name, decompressed; the manifest's time left out.
std::map<std::string, std::string> entries_of(const fs::path& p) {
  std::map<std::string, std::string> out;
  auto zip = zip::Reader::open(p);
  EXPECT_TRUE(zip);
  // EXPECT_TRUE doesn't leave the function, so a reader that failed to open has to be turned away
  // here before it is used.
  if (!zip) return out;
  for (const auto& e : zip->entries()) {
    auto r = zip->open_entry(e);
    EXPECT_TRUE(r) << e.name;
    auto bytes = r->read_all(size_t{1} << 30);
    EXPECT_TRUE(bytes) << e.name;
    std::string text = *bytes;
    // Cuts from the "created" key up to the "device" key, so it relies on the manifest writing
    // these two next to each other. The rest of the manifest is still compared.
    if (e.name == "manifest.json") text.erase(text.find("\"created\""), text.find("\"device\"") - text.find("\"created\""));
    out[e.name] = std::move(text);
  }
  return out;
}

// Does the first half of opening a file: the summary gives the origin, rate and length with which
// the workspace must be created before a load can fill it. Without an environment there is no
// script engine, so scripts in the file are logged and not restored.
WorkspaceRef workspace_for(const fs::path& p) {
  auto summary = project::open_archive(p);
  EXPECT_TRUE(summary) << summary.error();
  return Workspace::create(nullptr, 2, summary->origin, summary->sample_rate, summary->requested_samples);
}

TEST_F(FileJobsOnDisk, SaveLoadSaveGivesTheSameEntries) {
  auto ws = captured_workspace();
  // Set so that the "legacy":false expected below shows a change made by the save, not the initial
  // value.
  ws->file().set_legacy(true);
  auto rx = ws->subscribe();
  const fs::path a = dir / "a.quarv", b = dir / "b.quarv";
  ASSERT_TRUE(project::save_to(*ws, a, [] { return false; }));
  const auto msgs = drain(rx);
  EXPECT_TRUE(any_has(msgs, R"({"type":"io_progress","op":"save","done":0,"total":5})"));
  EXPECT_TRUE(any_has(msgs, R"("done":5,"total":5)"));
  EXPECT_TRUE(any_has(msgs, fmt::format(R"({{"type":"file_state","path":"{}","dirty":false,"legacy":false}})", a.string())));
  EXPECT_EQ(ws->file().state(), (std::pair<std::optional<std::string>, bool>{a.string(), false}));
  // The save works through a neighbouring ".tmp" file, which must be gone once it has succeeded.
  EXPECT_FALSE(fs::exists(dir / "a.quarv.tmp"));

  auto loaded = workspace_for(a);
  auto lrx = loaded->subscribe();
  ASSERT_TRUE(project::load(*loaded, a, dir, true, {}));
  const auto lmsgs = drain(lrx);
  EXPECT_TRUE(any_has(lmsgs, R"({"type":"state","state":"done","last_sample":80000)")) << fmt::format("{}", fmt::join(lmsgs, "\n"));
  EXPECT_TRUE(any_has(lmsgs, R"({"type":"ui_state")"));
  EXPECT_EQ(loaded->file().state(), (std::pair<std::optional<std::string>, bool>{a.string(), false}));
  // Whatever the log puts in front of the text is cut off, so only the sentence and the path are
  // compared.
  EXPECT_EQ(loaded->event_log().lines().back().substr(loaded->event_log().lines().back().find("workspace loaded")),
            "workspace loaded from " + a.string());
  // The annotations entry doesn't hold this marker; it was placed again from the capture's trigger
  // sample.
  EXPECT_EQ(loaded->annotations().copy().markers.back(), (Marker{1234, kTriggerMarkerId}));

  // Saved from the loaded workspace, so a value lost by either the save or the load shows up as a
  // difference between the two archives.
  ASSERT_TRUE(project::save_to(*loaded, b, {}));
  const auto first = entries_of(a), second = entries_of(b);
  EXPECT_EQ(first.size(), 8u);  // manifest, capture, annotations, ui state and the four channels
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.at("ui_state.json"), R"({"zoom": 3,  "x":[1,2]})");
}

TEST_F(FileJobsOnDisk, FailedOrCancelledSaveKeepsThePreviousFile) {
  auto ws = captured_workspace();
  const fs::path target = dir / "keep.quarv";
  {
    std::ofstream(target) << "previous";
  }
  // The callback asks for the cancel at the very first look. The earlier file must keep its
  // content, which means that a save may not write into the target directly.
  auto r = project::save_to(*ws, target, [] { return true; });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_FALSE(fs::exists(dir / "keep.quarv.tmp"));
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "previous");
  EXPECT_TRUE(ws->file().state().second);  // still dirty
  // A failed save must not adopt its path either, or the workspace would claim a file it never
  // wrote.
  EXPECT_FALSE(ws->file().state().first);

  auto missing = project::save_to(*ws, dir / "no" / "such" / "x.quarv", {});
  ASSERT_FALSE(missing);
  // An error of the file system is told apart from a cancel and carries the system's own text.
  EXPECT_FALSE(missing.error().is_cancelled());
  EXPECT_NE(missing.error().text.find("No such file"), std::string::npos) << missing.error().text;

  // A relative path or a folder is refused like an export's, before anything is written.
  auto relative = project::save_to(*ws, "relative.quarv", {});
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().text, "the save path must be absolute");
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative.quarv"));
  auto folder = project::save_to(*ws, dir, {});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text, "the save path is a folder");
  // The one entry is keep.quarv: neither the cancelled save nor the refused ones left anything in
  // the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);

  // Settings that would not read back are refused before anything is written.
  CaptureRequest bad;
  bad.logic_levels = {std::nanf("")};
  ws->config().set_request(bad);
  auto refused = project::save_to(*ws, target, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "the capture settings hold a logic level that is not a number");
}

TEST_F(FileJobsOnDisk, AutosaveChangesNoFileState) {
  auto ws = captured_workspace();
  auto rx = ws->subscribe();
  ASSERT_TRUE(project::autosave_to(*ws, dir / "ws-1.quarv", {}));
  // Not even progress is sent, and the workspace below still has no path and is still marked as
  // changed, so the user's own save remains due.
  EXPECT_TRUE(drain(rx).empty());
  EXPECT_EQ(ws->file().state(), (std::pair<std::optional<std::string>, bool>{std::nullopt, true}));
}

TEST_F(FileJobsOnDisk, DamagedOrCancelledLoadChangesNothing) {
  auto ws = captured_workspace();
  const fs::path a = dir / "a.quarv";
  ASSERT_TRUE(project::save_to(*ws, a, {}));
  // Cut the file inside its last dump: the directory goes too.
  {
    std::string bytes;
    {
      std::ifstream in(a, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(dir / "cut.quarv", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  auto summary = project::open_archive(dir / "cut.quarv");
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), "This file seems damaged and cannot be opened.");

  // A dump damaged inside an archive whose directory is whole: the load
  // fails with the user's sentence and installs nothing at all.
  {
    std::string bytes;
    {
      std::ifstream in(a, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Inverting the bits changes every one of the 64 bytes for certain, and the length stays the
    // same, so the offsets in the directory still fit. Starting at six tenths of the file puts the
    // damage inside the channel data.
    for (size_t i = bytes.size() * 6 / 10; i < bytes.size() * 6 / 10 + 64; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    std::ofstream(dir / "flipped.quarv", std::ios::binary) << bytes;
  }
  // Opening still succeeds, because the summary doesn't need the damaged data; the load is what
  // finds the damage.
  auto flipped = workspace_for(dir / "flipped.quarv");
  auto damaged = project::load(*flipped, dir / "flipped.quarv", dir, true, {});
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text, "This file seems damaged and cannot be opened.");
  // Capture, markers, page state and path are all checked: the dumps have to be read completely
  // before the first part is installed, or a late error would leave half a file in the workspace.
  EXPECT_FALSE(flipped->capture().session());
  EXPECT_TRUE(flipped->annotations().copy().markers.empty());
  EXPECT_FALSE(flipped->file().ui_state());
  EXPECT_FALSE(flipped->file().state().first);

  auto target = workspace_for(a);
  auto cancelled = project::load(*target, a, dir, true, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is_cancelled());
  EXPECT_FALSE(target->capture().session());
  EXPECT_TRUE(target->annotations().copy().markers.empty());
  EXPECT_FALSE(target->file().state().first);

  // A manifest describing more channels than any device has is refused
  // before a store is made for them.
  {
    // One more than the limit. Saving doesn't enforce that limit, which is what lets the test
    // produce such a file.
    std::vector<ChannelDesc> channels(project::kMaxFileChannels + 1, ChannelDesc{"c", "#000000", "c"});
    auto huge = Workspace::create(nullptr, 3, FileOrigin{"k", "n", std::nullopt, channels}, 1, 0);
    ASSERT_TRUE(project::save_to(*huge, dir / "huge.quarv", {}));
    EXPECT_EQ(project::open_archive(dir / "huge.quarv").error(), "This file seems damaged and cannot be opened.");
  }

  auto plain = dir / "text.txt";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // file is opened.
  std::ofstream(plain) << "hello\nworld\n";
  EXPECT_EQ(project::open_archive(plain).error(), "This is not a Quarvel workspace file.");
  // Three bytes are too few for any archive. Only the refusal is checked, not its wording.
  std::ofstream(dir / "short") << "abc";
  EXPECT_FALSE(project::open_archive(dir / "short"));
}

// Sets the size the central directory declares for `entry` (a zip64 one).
void declare_size(const fs::path& file, std::string_view entry, uint64_t size) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Zip numbers are little-endian. The casts to uint8_t matter because char may be signed, and a
  // byte from 0x80 up would otherwise fill the upper bits with ones.
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  // Looks for the signature of a central directory header. The same four bytes could turn up in
  // other data, so a hit counts only when the entry name fits too.
  for (size_t at = bytes.find(std::string("PK\x01\x02", 4)); at != std::string::npos;
       at = bytes.find(std::string("PK\x01\x02", 4), at + 4)) {
    // The fixed part of a central header is 46 bytes long, with the lengths of the name and of the
    // extra data at offsets 28 and 30. The name follows the fixed part, and the extra data follows
    // the name.
    const size_t name_len = u16(at + 28), extra_len = u16(at + 30);
    if (std::string_view(bytes).substr(at + 46, name_len) != entry) continue;
    // An extra field is a two-byte id, a two-byte length and then its data, so the next one starts
    // 4 bytes plus that length further on.
    for (size_t x = at + 46 + name_len; x + 4 <= at + 46 + name_len + extra_len; x += 4 + u16(x + 2)) {
      if (u16(x) != 1) continue;
      // Id 1 is the zip64 field, whose data starts with the uncompressed size when the header
      // leaves that size to it. The eight bytes are overwritten in place, lowest first, so nothing
      // in the file moves.
      for (int i = 0; i < 8; ++i) bytes[x + 4 + i] = static_cast<char>(size >> (8 * i));
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      return;
    }
  }
  ADD_FAILURE() << "no zip64 central entry " << entry;
}

// A file whose data would take more memory than there is (a zip bomb) is
// refused before any of it is read, with what it needs.
TEST_F(FileJobsOnDisk, AFileLargerThanTheMemoryBudgetIsRefusedBeforeLoading) {
  // Needing exactly what is available is still allowed.
  EXPECT_EQ(project::memory_refusal(100, 100), std::nullopt);
  EXPECT_EQ(project::memory_refusal(7'600'000'000, 3'000'000'000).value(),
            "This file needs about 7.6 GB of memory to open, more than the 3.0 GB this server can take now.");
  // Units are decimal, and amounts in megabytes are rounded to whole ones, so 1.5 million bytes
  // are shown as 2 MB.
  EXPECT_EQ(project::memory_refusal(1'500'000, 1'000'000).value(),
            "This file needs about 2 MB of memory to open, more than the 1 MB this server can take now.");

  auto ws = captured_workspace();
  const fs::path a = dir / "bomb.quarv";
  ASSERT_TRUE(project::save_to(*ws, a, {}));
  // 2^50 bytes are 1,125,899,906,842,624, the 1125899.9 GB expected below. Only the declared size
  // changes; the stored data stays small.
  declare_size(a, "trs/ch001.bin", uint64_t{1} << 50);
  auto target = workspace_for(a);
  int looks = 0;
  auto r = project::load(*target, a, dir, true, [&] { ++looks; return false; });
  ASSERT_FALSE(r);
  // A search from the end limited to position 0 tests for a prefix. The sentence goes on with the
  // memory this machine can spare, which differs from run to run.
  EXPECT_EQ(r.error().text.rfind("This file needs about 1125899.9 GB of memory to open, more than the ", 0), 0u)
      << r.error().text;
  // The callback counts its calls, so 0 means that the refusal came before the load reached its
  // first cancel check.
  EXPECT_EQ(looks, 0);  // refused before the first dump
  EXPECT_FALSE(target->capture().session());
}

// A file with many decoders: the restore looks at the cancel before each one.
TEST_F(FileJobsOnDisk, ALoadWithManyDecodersCanBeCancelledAmongThem) {
  auto ws = captured_workspace();
  // Adding instances this way isn't held to the limit that a load applies, so the file can hold
  // far more decoders than will be restored.
  for (int i = 0; i < 3000; ++i) project::add_decoder_instance(*ws, "uart.js", InstanceDefinition{"uart", {}, "source"});
  const fs::path a = dir / "many.quarv";
  ASSERT_TRUE(project::save_to(*ws, a, {}));

  auto loaded = workspace_for(a);
  int looks = 0;
  // Cancels from the 201st look on. That has to be late enough to get past the channel data and
  // early enough that decoders are still waiting.
  auto r = project::load(*loaded, a, dir, true, [&] { return ++looks > 200; });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
  const auto lines = loaded->event_log().lines();
  // Without a script engine each attempt ends in a log line, so the lines count the decoders that
  // were tried. Some, but not all, shows that the cancel took effect among them.
  const auto tried = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("decoder \"uart\" not restored") != std::string::npos;
  });
  EXPECT_GT(tried, 0);
  EXPECT_LT(tried, 3000);
}

// A file with more decoders than a workspace holds: the first ones are
// restored and started, the rest are neither evaluated nor started, and one
// log line says how many were left out.
TEST_F(FileJobsOnDisk, ALoadRestoresDecodersUpToTheCap) {
  // An engine that answers at once for any file and counts its calls, so the test can tell
  // decoders that were left out before evaluation from those dropped after it.
  class Instant final : public ScriptInstances {
   public:
    Result<InstanceDefinition, std::string> instantiate(ScriptRole, const fs::path&, std::string_view file_name,
                                                        const ScriptContext&,
                                                        const std::vector<GuiValue>&) const override {
      ++calls;
      return InstanceDefinition{std::string(file_name), {}, "function on_decode_signals(resume) { return true; }"};
    }
    std::string script_version(std::string_view, std::string_view) const override { return {}; }
    // Atomic, so that the count holds whichever thread makes the call, and mutable because
    // instantiate() is const.
    mutable std::atomic<int> calls{0};
  };
  auto ws = captured_workspace();
  // The limit is 256, so the file holds 300 decoders and the log line must speak of 44.
  const uint32_t n = kMaxDecoderInstances + 44;
  for (uint32_t i = 0; i < n; ++i) project::add_decoder_instance(*ws, "uart.js", InstanceDefinition{"uart", {}, "source"});
  const fs::path a = dir / "crowded.quarv";
  ASSERT_TRUE(project::save_to(*ws, a, {}));

  auto env = std::make_shared<WorkspaceEnvironment>();
  auto instant = std::make_shared<Instant>();
  env->script_instances = instant;
  // workspace_for() isn't used here because it creates the workspace without an environment, and
  // this test needs its engine.
  auto summary = project::open_archive(a);
  ASSERT_TRUE(summary);
  auto loaded = Workspace::create(env, 2, summary->origin, summary->sample_rate, summary->requested_samples);
  ASSERT_TRUE(project::load(*loaded, a, dir, true, {}));
  EXPECT_EQ(loaded->scripts().decoder_count(), kMaxDecoderInstances);
  // As many evaluations as restored decoders: the surplus is never handed to the engine.
  EXPECT_EQ(instant->calls.load(), static_cast<int>(kMaxDecoderInstances));
  const auto lines = loaded->event_log().lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("44 decoders of the file are not restored: a workspace holds at most 256 "
                                          "decoders") != std::string::npos;
                          }),
            1);
  // The load started the restored decoders, so their work is told to stop and then given up to 30
  // seconds to end before the workspace goes away. Stopping comes first so that the wait is not
  // for decoders still meant to run.
  loaded->stop_work();
  loaded->gate().close(std::chrono::seconds(30));
}

// A page state larger than any the page could send is not handed back.
TEST_F(FileJobsOnDisk, AnOversizedPageStateIsNotRestored) {
  auto ws = captured_workspace();
  // One byte over the limit. The save writes it without objection; it is the load that leaves it
  // out.
  ws->file().set_ui_state(std::string(project::kMaxUiStateBytes + 1, ' '));
  const fs::path a = dir / "big-ui.quarv";
  ASSERT_TRUE(project::save_to(*ws, a, {}));
  auto loaded = workspace_for(a);
  auto rx = loaded->subscribe();
  ASSERT_TRUE(project::load(*loaded, a, dir, true, {}));
  EXPECT_FALSE(any_has(drain(rx), R"({"type":"ui_state")"));
  EXPECT_FALSE(loaded->file().ui_state());
  // Only the page state is dropped; the capture from the same file is installed as usual.
  EXPECT_TRUE(loaded->capture().session());
  const auto lines = loaded->event_log().lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    // The limit is 8 MiB, 8388608 bytes, and the text is one byte longer.
    return l.find("the page state of the file is not restored: 8388609 bytes") != std::string::npos;
  }));
}

TEST_F(FileJobsOnDisk, StrayCancelStopsOnlyTheRunningJob) {
  auto ws = captured_workspace();
  ws->jobs().request_cancel();  // nothing runs: not remembered
  {
    // The ticket stands for the running job, and its scope is the job's lifetime. A request made
    // within it reaches this ticket and ends with it, so the next ticket starts without a cancel.
    auto ticket = ws->jobs().io_ticket();
    EXPECT_FALSE(ticket.cancelled());
    ws->jobs().request_cancel();
    EXPECT_TRUE(ticket.cancelled());
    EXPECT_TRUE(ws->jobs().io_cancel_requested());
  }
  auto later = ws->jobs().io_ticket();
  EXPECT_FALSE(later.cancelled());
  EXPECT_FALSE(ws->jobs().io_cancel_requested());
}

}  // namespace
}  // namespace quarvel
