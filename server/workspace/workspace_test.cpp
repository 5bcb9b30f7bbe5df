/*
 * Exercises workspaces built on demo models, so no hardware is involved. Helpers make a workspace,
 * empty a receiver and build a finished capture session from edge lists; the tests then act
 * through the services and check the facts, messages and log lines that come out. Each workspace
 * is made within its own test, so ids and counters start afresh. The last test works on a bare
 * list of measures and needs no workspace.
 */
#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include "workspace/test_parts.h"

#include <cstring>
#include <regex>
#include <thread>

#include "device/demo.h"
#include "workspace/workspace_facts.h"
#include "workspace/workspace_messages.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

// The id must name an existing demo model, as the pointer is used without a check. The model's
// maximum rate and depth become the initial geometry.
WorkspaceRef demo_workspace(const char* id, uint64_t ws_id = 1) {
  const DemoModel* m = DemoModel::from_id(id);
  return Workspace::create(nullptr, ws_id, DemoDevice{m}, m->max_sample_rate, m->max_depth);
}

// Stops at the first result that is not a message. That can be a lag notice as well as an empty
// queue, so a receiver that fell behind may still hold messages afterwards.
std::vector<std::string> drain(Workspace::Events::Receiver& rx) {
  std::vector<std::string> out;
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) out.push_back(*r.message());
  return out;
}

// A finished session over stores with the given edges per channel.
CaptureSession session_with(const std::vector<std::vector<std::pair<uint64_t, bool>>>& channels, uint64_t end) {
  std::vector<TrsStoreRef> stores;
  for (const auto& edges : channels) {
    auto s = TrsStore::create();
    auto w = s->writer();
    // Channels start low, so one with no edges stays low for its whole length.
    bool level = false;
    for (auto [t, l] : edges) {
      w.push(t, l);
      level = l;
    }
    // Carries the level of the last edge on to the end; without this the channel's data would stop
    // at that edge.
    w.hold_until(end, level);
    w.publish();
    stores.push_back(s);
  }
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample = end;
  status->set_state(CaptureState::done);
  return CaptureSession::create(std::move(stores), status, std::stop_source{});
}

TEST(Workspace, NewWorkspaceInitialState) {
  auto ws = demo_workspace("heron", 12);
  EXPECT_EQ(ws->id, 12u);
  EXPECT_EQ(capture_state(*ws), (std::pair<std::string, int64_t>{"idle", 0}));
  EXPECT_FALSE(ws->capture().is_capturing());
  EXPECT_EQ(ws->config().geometry().sample_rate, 200000000u);
  // Taken from the model's maximum depth; at 200000000 samples a second it is 4 seconds.
  EXPECT_EQ(ws->config().geometry().requested_samples, 800000000u);
  // One generation row for each device channel, sized when the workspace is constructed.
  EXPECT_EQ(testing_parts::peek(ws->generation(), [](auto& g) { return g.channels.size(); }), 9u);
  EXPECT_EQ(testing_parts::peek(ws->generation(), [](auto& g) { return g.next_builder_id; }), 1u);
  // Unlike the peeks above, this check uses the id up.
  EXPECT_EQ(ws->scripts().take_decoder_id(), 1u);
  EXPECT_TRUE(ws->config().generate_on_trigger());
  EXPECT_EQ(ws->events().receiver_count(), 0u);
  auto e = list_entry(*ws);
  EXPECT_EQ(e.workspace_id, 12u);
  EXPECT_EQ(e.device, "heron");
  EXPECT_EQ(e.device_name, "Heron (demo)");
  EXPECT_EQ(e.state, "idle");
  EXPECT_EQ(e.decoders, 0u);
  EXPECT_FALSE(e.capturing);
}

TEST(Workspace, JobSlot) {
  auto ws = demo_workspace("egret");
  EXPECT_TRUE(ws->begin_job("export"));
  EXPECT_FALSE(ws->begin_job("overlay"));
  // The refused overlay must not replace the running job, so the text still speaks of the export.
  EXPECT_EQ(ws->jobs().busy_text(),
            "A CSV export of this workspace is running. Wait for it to finish, or cancel it, before changing anything.");
  ws->jobs().end();
  EXPECT_TRUE(ws->begin_job("overlay"));
  EXPECT_EQ(ws->jobs().busy_text(),
            "The signal overlay is being applied to this workspace. Wait for it to finish before changing anything.");
}

TEST(Workspace, CaptureStateAndModeReads) {
  auto ws = demo_workspace("plover");
  auto s = session_with({{}}, 10);
  // Writes the raw byte past set_state, to show that 9 is reported as "error" while the last
  // sample is kept.
  s.status->state = 9;
  // The installed session shares its status object with s, so the later changes through s show up
  // in the workspace.
  ws->set_session(s);
  EXPECT_EQ(capture_state(*ws), (std::pair<std::string, int64_t>{"error", 10}));
  EXPECT_FALSE(ws->capture().is_capturing());
  s.status->set_state(CaptureState::sampling);
  EXPECT_TRUE(ws->capture().is_capturing());
  EXPECT_TRUE(list_entry(*ws).capturing);
  s.status->set_state(CaptureState::done);
  EXPECT_FALSE(ws->capture().is_capturing());

  struct Case {
    std::optional<std::string> mode;
    bool state;
  };
  // Only the exact lower-case "state" counts; an unset mode and "State" do not.
  for (const auto& [mode, want] : {Case{std::nullopt, false}, Case{"State", false}, Case{"state", true}}) {
    // The current request is read and written back so that only the mode differs between cases.
    auto r = ws->config().request();
    r.mode = mode;
    ws->config().set_request(r);
    EXPECT_EQ(ws->config().is_state_mode(), want);
  }
}

TEST(Workspace, EventLogRingAndBroadcasts) {
  auto ws = demo_workspace("heron");
  ws->log("before anyone listens");  // kept in the ring, sent nowhere
  auto rx = ws->subscribe();
  // An empty text still makes a line, consisting of the timestamp, a space and nothing more.
  ws->log("");
  auto msgs = drain(rx);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(std::regex_match(msgs[0], std::regex(R"(\{"type":"log","line":"\[\d\d:\d\d:\d\d\] "\})"))) << msgs[0];

  for (int i = 0; i < 5001; ++i) ws->log("line " + std::to_string(i));
  auto lines = ws->event_log().lines();
  ASSERT_EQ(lines.size(), 5000u);
  EXPECT_TRUE(lines.front().ends_with("] line 1"));
  EXPECT_TRUE(lines.back().ends_with("] line 5000"));
  // The receiver fell behind: it learns how many it lost.
  auto r = rx.try_recv();
  ASSERT_TRUE(r.is_lagged());
  // The queue was empty before the loop, which sent 5001 messages; the newest 256 are kept, so
  // 4745 are lost.
  EXPECT_EQ(r.missed(), 5001u - 256u);

  ws->clear_log();
  EXPECT_EQ(log_history_message(*ws), R"({"type":"log_history","lines":[]})");
  drain(rx);
  // A new receiver sees only what is sent after it subscribes, so the exact comparisons below are
  // not disturbed by the backlog or lag of the first one.
  auto late = ws->subscribe();
  ws->clear_log();
  EXPECT_EQ(drain(late), (std::vector<std::string>{R"({"type":"log_history","lines":[]})"}));
  ws->announce_closed();
  EXPECT_EQ(drain(late), (std::vector<std::string>{R"({"type":"workspace_closed","workspace_id":1})"}));
}

TEST(Workspace, ScriptFilesAndGrants) {
  auto ws = demo_workspace("heron");
  testing_parts::edit_decoders(ws->scripts(), [](auto& d) {
    d.push_back({.id = 1, .name = "a", .file_name = "uart.js"});
    d.push_back({.id = 2, .name = "b", .file_name = "spi.js"});
    d.push_back({.id = 3, .name = "c", .file_name = "uart.js"});
  });
  ws->scripts().set_pattern_generator(PatternGeneratorAttachment{.file_name = "pg.js"});
  // Files are listed in decoder order with the pattern generator's last, and a file used twice
  // appears twice.
  EXPECT_EQ(ws->scripts().files_in_use(), (std::vector<std::string>{"uart.js", "spi.js", "uart.js", "pg.js"}));
  // Sets the flag on both decoders that run this file and leaves the one on spi.js alone.
  ws->scripts().relaunch_decoders_of("uart.js");
  testing_parts::peek_decoders(ws->scripts(), [](auto& d) {
    EXPECT_TRUE(d[0].flags.relaunch->load());
    EXPECT_FALSE(d[1].flags.relaunch->load());
    EXPECT_TRUE(d[2].flags.relaunch->load());
  });
  EXPECT_EQ(list_entry(*ws).decoders, 3u);
  auto ctx = script_context(*ws);
  EXPECT_EQ(ctx.device_name, "Heron (demo)");
  EXPECT_EQ(ctx.channel_count, 9u);
  EXPECT_EQ(ctx.channel_names[7], "PWM");
  EXPECT_EQ(ctx.sample_rate, 200000000u);
  // Gives the rows a rate of their own, which builder_context then prefers to the 200000000 seen
  // above.
  testing_parts::edit(ws->generation(), [](auto& g) {
    g.samples = 500;
    g.sample_rate = 1000;
  });
  EXPECT_EQ(builder_context(*ws).sample_rate, 1000u);
  EXPECT_EQ(builder_context(*ws).generator_samples, 500);
}

TEST(Workspace, MeasureListOperations) {
  // Markers are shared on purpose: marker 1 serves measures 1, 2 and 4, and the trigger marker
  // stands on either side of a measure.
  std::vector<Measure> list = {{.id = 1, .marker_a = 0, .marker_b = 1},
                               {.id = 2, .marker_a = kTriggerMarkerId, .marker_b = 1},
                               {.id = 3, .marker_a = 2, .marker_b = kTriggerMarkerId},
                               {.id = 4, .marker_a = 1, .marker_b = 2}};
  auto ids = [](const std::vector<Measure>& l) {
    std::vector<uint32_t> out;
    for (auto& m : l) out.push_back(m.id);
    return out;
  };
  // The operations edit the list in place, so each round starts from a copy.
  auto copy = list;
  // No measure uses marker 9, so nothing goes.
  measures::remove_for_marker(copy, 9);
  EXPECT_EQ(ids(copy), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(measures::ids_using_trigger_marker(copy), (std::vector<uint32_t>{2, 3}));
  measures::remove_trigger_measures(copy);
  EXPECT_EQ(ids(copy), (std::vector<uint32_t>{1, 4}));
  copy = list;
  // Marker 2 is the first end of measure 3 and the second end of measure 4, so both go.
  measures::remove_for_marker(copy, 2);
  EXPECT_EQ(ids(copy), (std::vector<uint32_t>{1, 2}));
  // Takes a measure id, not a marker id: measure 2 stays although it uses marker 1.
  measures::remove(copy, 1);
  EXPECT_EQ(ids(copy), (std::vector<uint32_t>{2}));
}

}  // namespace
}  // namespace quarvel
