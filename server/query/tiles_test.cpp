// Tiles and the next transition over a workspace's rows.
#include "query/query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "device/demo.h"
#include "workspace/test_parts.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

WorkspaceRef demo_workspace(const char* id, uint64_t ws_id = 1) {
  const DemoModel* m = DemoModel::from_id(id);
  return Workspace::create(nullptr, ws_id, DemoDevice{m}, m->max_sample_rate, m->max_depth);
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

TEST(Workspace, NextTransition) {
  auto ws = demo_workspace("curlew-1");
  EXPECT_FALSE(query::next_transition(*ws, 0, 0, 1, false));  // no session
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
  for (const auto& c : cases) EXPECT_EQ(query::next_transition(*ws, 0, c.from, c.dir, false), c.want) << c.from;
  EXPECT_FALSE(query::next_transition(*ws, 1, 0, 1, false));  // no such channel
  EXPECT_FALSE(query::next_transition(*ws, 0, 0, 1, true));   // empty generator channel
  EXPECT_FALSE(query::next_transition(*ws, 9, 0, 1, true));   // no such generator channel
}

// Every demo model: a workspace, a demo capture through the capture session,
// its stores and its tiles.
TEST(Workspace, DemoCaptureOfEveryModelReadsBackAsStoresAndTiles) {
  for (const DemoModel& model : DemoModel::all()) {
    SCOPED_TRACE(std::string(model.id));
    auto ws = Workspace::create(nullptr, 3, DemoDevice{&model}, model.max_sample_rate, model.max_depth);
    const uint32_t n = channel_count(*ws);
    auto session = demo::start_capture(model, 99, 80000, {}, demo::Pacing{0ms});
    ws->set_session(session);
    wait_done(session);
    ASSERT_EQ(session.stores.size(), n);
    EXPECT_EQ(capture_state(*ws), (std::pair<std::string, int64_t>{"done", 80000}));
    uint64_t transitions = 0;
    for (auto& s : session.stores) {
      EXPECT_EQ(s->snapshot().end_sample, 80000);
      transitions += s->snapshot().transitions;
    }
    EXPECT_GT(transitions, n);  // some activity beyond the initial levels

    protocol::request::Tile req{.id = 77, .first = 0, .spp = 100, .width = 1000};
    for (uint16_t c = 0; c < n; ++c) req.channels.push_back(c);
    req.channels.push_back(static_cast<uint16_t>(n));  // no such channel
    auto frame = query::tile(*ws, req);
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
  auto frame = query::tile(*ws, req);
  ASSERT_EQ(frame.size(), 8u + 4 * 8192 * 2);
  EXPECT_TRUE(std::all_of(frame.begin() + 8, frame.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(query::tile(*ws, {.id = 5, .width = 10}).size(), 8u);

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
  auto gen = query::tile(*ws, {.id = 1, .first = 0, .spp = 10, .width = 20, .channels = {1}, .generator = true});
  ASSERT_EQ(gen.size(), 8u + 80);
  EXPECT_EQ(gen[8] & 1, 1);
  EXPECT_EQ(gen[8 + 4 * 10], 0);  // at the generator's sample count
}

// Capture and generator rows in one request: the frame holds the rows of
// both separate requests, capture first, each rendered with its own data
// end and the generator's replay; the row limit counts both lists.
TEST(Workspace, TileOfCaptureAndGeneratorRowsInOneFrame) {
  auto ws = demo_workspace("heron");
  ws->set_session(session_with({{}, {{5, true}}}, 100));
  auto store = TrsStore::create();
  {
    auto w = store->writer();
    w.push(20, true);
    w.hold_until(40, true);
    w.publish();
  }
  testing_parts::edit(ws->generation(), [&](GenerationState& g) {
    g.channels[0] = store;
    g.samples = 40;
  });
  const protocol::request::Tile capture{.id = 3, .first = 0, .spp = 10, .width = 12, .channels = {1, 0}};
  const protocol::request::Tile gen{.id = 3, .first = 0, .spp = 10, .width = 12, .channels = {0, 7}, .generator = true,
                                    .replay_until = 120};
  protocol::request::Tile both = capture;
  both.generator_channels = gen.channels;
  both.replay_until = gen.replay_until;
  const auto a = query::tile(*ws, capture), b = query::tile(*ws, gen), ab = query::tile(*ws, both);
  ASSERT_EQ(ab.size(), 8u + 4 * 12 * 4);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), ab.begin()));
  EXPECT_TRUE(std::equal(b.begin() + 8, b.end(), ab.begin() + static_cast<std::ptrdiff_t>(a.size())));
  EXPECT_NE(ab[8 + 4 * 12 * 2 + 4 * 11] & 16, 0);  // the generator row replays past its 40 samples

  protocol::request::Tile many = capture;
  many.channels.assign(1020, 1);
  many.generator_channels.assign(10, 0);
  EXPECT_EQ(query::tile(*ws, many).size(), 8u + 4 * 12 * 1024);
}

TEST(Workspace, TileRowsStopAt1024) {
  auto ws = demo_workspace("heron");
  ws->set_session(session_with({{}, {{5, true}}}, 100));
  protocol::request::Tile req{.id = 2, .first = 0, .spp = 10, .width = 10};
  for (int i = 0; i < 1500; ++i) req.channels.push_back(static_cast<uint16_t>(i % 2));
  auto frame = query::tile(*ws, req);
  ASSERT_EQ(frame.size(), 8u + 4 * 10 * 1024);
  // The rows kept are the first 1024 listed, in order.
  EXPECT_EQ(frame[8 + 4 * 10 * 1022], 1);      // channel 0: low, no change
  EXPECT_EQ(frame[8 + 4 * 10 * 1023], 1 | 8);  // channel 1: rises at sample 5
}

}  // namespace
}  // namespace quarvel
