#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include "workspace/test_parts.h"

#include <cstring>
#include <regex>
#include <thread>

#include "device/demo.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

WorkspaceRef demo_workspace(const char* id, uint64_t ws_id = 1) {
  const DemoModel* m = DemoModel::from_id(id);
  return Workspace::create(nullptr, ws_id, DemoDevice{m}, m->max_sample_rate, m->max_depth);
}

std::vector<std::string> drain(Workspace::Events::Receiver& rx) {
  std::vector<std::string> out;
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) out.push_back(*r.message());
  return out;
}

void wait_done(const CaptureSession& s) {
  for (int i = 0; i < 20000 && s.status->state_byte() != 5; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(s.status->state_byte(), 5);
}

// A finished session over stores with the given edges per channel.
CaptureSession session_with(const std::vector<std::vector<std::pair<uint64_t, bool>>>& channels, uint64_t end) {
  std::vector<TrsStoreRef> stores;
  for (const auto& edges : channels) {
    auto s = TrsStore::create();
    auto w = s->writer();
    bool level = false;
    for (auto [t, l] : edges) {
      w.push(t, l);
      level = l;
    }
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
  EXPECT_EQ(ws->capture_state(), (std::pair<std::string, int64_t>{"idle", 0}));
  EXPECT_FALSE(ws->is_capturing());
  EXPECT_EQ(ws->capture_geometry().sample_rate, 200000000u);
  EXPECT_EQ(ws->capture_geometry().requested_samples, 800000000u);
  EXPECT_EQ(testing_parts::peek(ws->generation(), [](auto& g) { return g.channels.size(); }), 9u);
  EXPECT_EQ(testing_parts::peek(ws->generation(), [](auto& g) { return g.next_builder_id; }), 1u);
  EXPECT_EQ(ws->scripts().take_decoder_id(), 1u);
  EXPECT_TRUE(ws->generate_on_trigger());
  EXPECT_EQ(ws->events().receiver_count(), 0u);
  auto e = ws->list_entry();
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
  EXPECT_EQ(ws->busy_text(),
            "A CSV export of this workspace is running. Wait for it to finish, or cancel it, before changing anything.");
  ws->end_job();
  EXPECT_TRUE(ws->begin_job("overlay"));
  EXPECT_EQ(ws->busy_text(),
            "The signal overlay is being applied to this workspace. Wait for it to finish before changing anything.");
}

TEST(Workspace, CaptureStateAndModeReads) {
  auto ws = demo_workspace("plover");
  auto s = session_with({{}}, 10);
  s.status->state = 9;
  ws->set_session(s);
  EXPECT_EQ(ws->capture_state(), (std::pair<std::string, int64_t>{"error", 10}));
  EXPECT_FALSE(ws->is_capturing());
  s.status->set_state(CaptureState::sampling);
  EXPECT_TRUE(ws->is_capturing());
  EXPECT_TRUE(ws->list_entry().capturing);
  s.status->set_state(CaptureState::done);
  EXPECT_FALSE(ws->is_capturing());

  struct Case {
    std::optional<std::string> mode;
    bool state;
  };
  for (const auto& [mode, want] : {Case{std::nullopt, false}, Case{"State", false}, Case{"state", true}}) {
    auto r = ws->capture_request();
    r.mode = mode;
    ws->set_capture_request(r);
    EXPECT_EQ(ws->is_state_mode(), want);
  }
}

TEST(Workspace, NextTransition) {
  auto ws = demo_workspace("curlew-1");
  EXPECT_FALSE(ws->next_transition(0, 0, 1, false));  // no session
  ws->set_session(session_with({{{100, true}, {200, false}}}, 1000));
  struct Case {
    int64_t from;
    int8_t dir;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {0, 1, 100},   {99, 1, 100},  {100, 1, 200}, {200, 1, std::nullopt}, {-50, 1, 100},
      {150, -1, 100}, {201, -1, 200}, {100, -1, std::nullopt}, {50, -1, std::nullopt}, {0, -1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ws->next_transition(0, c.from, c.dir, false), c.want) << c.from;
  EXPECT_FALSE(ws->next_transition(1, 0, 1, false));  // no such channel
  EXPECT_FALSE(ws->next_transition(0, 0, 1, true));   // empty generator channel
  EXPECT_FALSE(ws->next_transition(9, 0, 1, true));   // no such generator channel
}

TEST(Workspace, EventLogRingAndBroadcasts) {
  auto ws = demo_workspace("heron");
  ws->log("before anyone listens");  // kept in the ring, sent nowhere
  auto rx = ws->subscribe();
  ws->log("");
  auto msgs = drain(rx);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(std::regex_match(msgs[0], std::regex(R"(\{"type":"log","line":"\[\d\d:\d\d:\d\d\] "\})"))) << msgs[0];

  for (int i = 0; i < 5001; ++i) ws->log("line " + std::to_string(i));
  auto lines = ws->log_lines();
  ASSERT_EQ(lines.size(), 5000u);
  EXPECT_TRUE(lines.front().ends_with("] line 1"));
  EXPECT_TRUE(lines.back().ends_with("] line 5000"));
  // The receiver fell behind: it learns how many it lost.
  auto r = rx.try_recv();
  ASSERT_TRUE(r.is_lagged());
  EXPECT_EQ(r.missed(), 5001u - 256u);

  ws->clear_log();
  EXPECT_EQ(ws->log_history_message(), R"({"type":"log_history","lines":[]})");
  drain(rx);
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
  EXPECT_EQ(ws->script_files_in_use(), (std::vector<std::string>{"uart.js", "spi.js", "uart.js", "pg.js"}));
  ws->relaunch_script_decoders("uart.js");
  testing_parts::peek_decoders(ws->scripts(), [](auto& d) {
    EXPECT_TRUE(d[0].flags.relaunch->load());
    EXPECT_FALSE(d[1].flags.relaunch->load());
    EXPECT_TRUE(d[2].flags.relaunch->load());
  });
  EXPECT_EQ(ws->list_entry().decoders, 3u);
  auto ctx = ws->script_context();
  EXPECT_EQ(ctx.device_name, "Heron (demo)");
  EXPECT_EQ(ctx.channel_count, 9u);
  EXPECT_EQ(ctx.channel_names[7], "PWM");
  EXPECT_EQ(ctx.sample_rate, 200000000u);
  testing_parts::edit(ws->generation(), [](auto& g) {
    g.samples = 500;
    g.sample_rate = 1000;
  });
  EXPECT_EQ(ws->builder_context().sample_rate, 1000u);
  EXPECT_EQ(ws->builder_context().generator_samples, 500);
}

TEST(Workspace, MeasureListOperations) {
  std::vector<Measure> list = {{.id = 1, .marker_a = 0, .marker_b = 1},
                               {.id = 2, .marker_a = kTriggerMarkerId, .marker_b = 1},
                               {.id = 3, .marker_a = 2, .marker_b = kTriggerMarkerId},
                               {.id = 4, .marker_a = 1, .marker_b = 2}};
  auto ids = [](const std::vector<Measure>& l) {
    std::vector<uint32_t> out;
    for (auto& m : l) out.push_back(m.id);
    return out;
  };
  auto copy = list;
  measures::remove_for_marker(copy, 9);
  EXPECT_EQ(ids(copy), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(measures::ids_using_trigger_marker(copy), (std::vector<uint32_t>{2, 3}));
  measures::remove_trigger_measures(copy);
  EXPECT_EQ(ids(copy), (std::vector<uint32_t>{1, 4}));
  copy = list;
  measures::remove_for_marker(copy, 2);
  EXPECT_EQ(ids(copy), (std::vector<uint32_t>{1, 2}));
  measures::remove(copy, 1);
  EXPECT_EQ(ids(copy), (std::vector<uint32_t>{2}));
}

// Every demo model: a workspace, a demo capture through the capture session,
// its stores and its tiles.
TEST(Workspace, DemoCaptureOfEveryModelReadsBackAsStoresAndTiles) {
  for (const DemoModel& model : DemoModel::all()) {
    SCOPED_TRACE(std::string(model.id));
    auto ws = Workspace::create(nullptr, 3, DemoDevice{&model}, model.max_sample_rate, model.max_depth);
    const uint32_t n = ws->channel_count();
    auto session = demo::start_capture(model, 99, 80000, {}, demo::Pacing{0ms});
    ws->set_session(session);
    wait_done(session);
    ASSERT_EQ(session.stores.size(), n);
    EXPECT_EQ(ws->capture_state(), (std::pair<std::string, int64_t>{"done", 80000}));
    uint64_t transitions = 0;
    for (auto& s : session.stores) {
      EXPECT_EQ(s->snapshot().end_sample, 80000);
      transitions += s->snapshot().transitions;
    }
    EXPECT_GT(transitions, n);  // some activity beyond the initial levels

    protocol::request::Tile req{.id = 77, .first = 0, .spp = 100, .width = 1000};
    for (uint16_t c = 0; c < n; ++c) req.channels.push_back(c);
    req.channels.push_back(static_cast<uint16_t>(n));  // no such channel
    auto frame = ws->tile(req);
    ASSERT_EQ(frame.size(), 8 + 4 * 1000 * (n + 1));
    EXPECT_EQ((std::vector<uint8_t>(frame.begin(), frame.begin() + 8)),
              (std::vector<uint8_t>{0x36, 0x4C, 0x56, 0x51, 77, 0, 0, 0}));
    for (uint32_t row = 0; row < n; ++row) {
      const uint8_t* cells = frame.data() + 8 + 4 * 1000 * row;
      EXPECT_EQ(cells[0] & 1, 1);          // column 0 holds data
      EXPECT_EQ(cells[4 * 799] & 1, 1);    // the last column before the end
      EXPECT_EQ(cells[4 * 800], 0);        // at the data end
    }
    const uint8_t* missing = frame.data() + 8 + 4 * 1000 * n;
    EXPECT_TRUE(std::all_of(missing, missing + 4000, [](uint8_t b) { return b == 0; }));
  }
}

TEST(Workspace, TileWithoutSessionAndOfGeneratorRows) {
  auto ws = demo_workspace("plover");
  protocol::request::Tile req{.id = 5, .first = 0, .spp = 10, .width = 20000, .channels = {0, 0}};
  auto frame = ws->tile(req);
  ASSERT_EQ(frame.size(), 8u + 4 * 8192 * 2);
  EXPECT_TRUE(std::all_of(frame.begin() + 8, frame.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(ws->tile({.id = 5, .width = 10}).size(), 8u);

  // A generator channel with data.
  auto store = TrsStore::create();
  {
    auto w = store->writer();
    w.push(50, true);
    w.hold_until(100, true);
    w.publish();
  }
  testing_parts::edit(ws->generation(), [&](GenerationState& g) {
    g.channels[1] = store;
    g.samples = 100;
  });
  auto gen = ws->tile({.id = 1, .first = 0, .spp = 10, .width = 20, .channels = {1}, .generator = true});
  ASSERT_EQ(gen.size(), 8u + 80);
  EXPECT_EQ(gen[8] & 1, 1);
  EXPECT_EQ(gen[8 + 4 * 10], 0);  // at the generator's sample count
}

TEST(Workspace, TileRowsStopAt1024) {
  auto ws = demo_workspace("heron");
  ws->set_session(session_with({{}, {{5, true}}}, 100));
  protocol::request::Tile req{.id = 2, .first = 0, .spp = 10, .width = 10};
  for (int i = 0; i < 1500; ++i) req.channels.push_back(static_cast<uint16_t>(i % 2));
  auto frame = ws->tile(req);
  ASSERT_EQ(frame.size(), 8u + 4 * 10 * 1024);
  // The rows kept are the first 1024 listed, in order.
  EXPECT_EQ(frame[8 + 4 * 10 * 1022], 1);      // channel 0: low, no change
  EXPECT_EQ(frame[8 + 4 * 10 * 1023], 1 | 8);  // channel 1: rises at sample 5
}

}  // namespace
}  // namespace quarvel
