/*
 * These tests follow a workspace through the registry, from insertion through its clients leaving
 * to its closing, and then check the ids that the server state hands out. Two helpers build a
 * workspace and put a capture session into it, so that a test can choose the capture state which
 * the release, close and device-busy functions read. Log lines are checked through captured
 * stderr, announcements through a subscribed client. The close test also works on real files in a
 * temporary folder.
 */
#include "app/server_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "app/workspace_lifecycle.h"
#include "core/log.h"

namespace quarvel::app {
namespace {
namespace fs = std::filesystem;

using Registry = WorkspaceRegistry;

std::shared_ptr<Workspace> make(uint64_t id, std::string key, std::optional<std::string> serial = {}) {
  // With a serial the workspace gets a hardware device and `key` goes unused; without one, `key`
  // picks the demo model.
  WorkspaceDevice device = serial ? WorkspaceDevice(HardwareDevice{*serial, "Heron"})
                                  : WorkspaceDevice(DemoDevice{DemoModel::from_id(key)});
  return Workspace::create(nullptr, id, std::move(device), 1000000, 1000);
}

// A capture session in the given state; gives back its stop.
std::stop_source put_session(Workspace& ws, CaptureState state) {
  auto status = std::make_shared<CaptureStatus>();
  status->set_state(state);
  std::stop_source stop;
  ws.set_session(CaptureSession::create({}, status, stop));
  return stop;
}

TEST(WorkspaceRegistry, InsertGetRemoveSnapshot) {
  Registry r;
  auto a = make(7, "heron");
  EXPECT_EQ(r.insert(7, a), nullptr);
  EXPECT_EQ(r.get(7), a);
  EXPECT_EQ(r.get(8), nullptr);
  auto b = make(9, "plover");
  r.insert(9, b);
  EXPECT_EQ(r.snapshot().size(), 2u);
  EXPECT_EQ(r.with_locked([](const auto& map) { return map.size(); }), 2u);
  EXPECT_EQ(r.remove(7), a);
  EXPECT_EQ(r.remove(7), nullptr);
  EXPECT_EQ(r.get(7), nullptr);  // attach after close finds nothing
  EXPECT_EQ(a.use_count(), 1);   // the registry let go
}

TEST(WorkspaceRegistry, ReleaseKeepsTheWorkspaceAndNeverGoesBelowZero) {
  Registry r;
  auto ws = make(7, "heron");
  r.insert(7, ws);
  ws->attach_client();
  ws->attach_client();
  release_workspace(r.get(7));
  EXPECT_EQ(ws->client_count(), 1u);
  release_workspace(r.get(7));
  // A third release for two attached clients: the unsigned count must stay at 0 and not wrap
  // round.
  release_workspace(r.get(7));
  EXPECT_EQ(ws->client_count(), 0u);
  EXPECT_EQ(r.get(7), ws);
}

// Two clients on workspace 7: the first to leave logs nothing, the second
// logs the orphan line, with the suffix only while a capture runs.
TEST(WorkspaceRegistry, OrphanLineWhenTheLastClientLeaves) {
  struct Case {
    std::optional<CaptureState> capture;
    std::string suffix;
  };
  // Waiting for a trigger counts as capturing just as sampling does; a session that is done counts
  // like no session.
  const Case cases[] = {
      {std::nullopt, ""},
      {CaptureState::sampling, " \u2014 capture still running, kept alive"},
      {CaptureState::waiting_trigger, " \u2014 capture still running, kept alive"},
      {CaptureState::done, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix.empty() ? "not capturing" : "capturing");
    Registry r;
    auto ws = make(7, "heron");
    if (c.capture) put_session(*ws, *c.capture);
    r.insert(7, ws);
    ws->attach_client();
    ws->attach_client();
    // Flushed before the capture begins so that earlier lines stay out of it, and again before it
    // is read so that the awaited line is in it.
    flush_log();
    ::testing::internal::CaptureStderr();
    release_workspace(r.get(7));
    flush_log();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    release_workspace(r.get(7));
    flush_log();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "workspace 7 orphaned (device heron)" + c.suffix + "\n");
    EXPECT_EQ(r.get(7), ws);
  }
}

TEST(WorkspaceRegistry, CloseRemovesStopsCancelsAnnouncesAndDeletesTheAutosave) {
  // The process id keeps test runs that happen side by side out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("quarvel-close-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(autosave_path(dir, 7)) << "x";
  std::ofstream(autosave_path(dir, 8)) << "x";
  Registry r;
  auto ws = make(7, "heron");
  std::stop_source stop = put_session(*ws, CaptureState::sampling);
  auto client = ws->subscribe();
  r.insert(7, ws);
  // An unknown id is refused and leaves workspace 7 in place for the real close on the next line.
  EXPECT_FALSE(close_workspace(r, dir, 99));
  EXPECT_TRUE(close_workspace(r, dir, 7));
  EXPECT_EQ(r.get(7), nullptr);
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_TRUE(ws->device_stop_token().stop_requested());
  std::vector<std::string> seen;
  // Closing may send other messages first, so the queue is drained and just the last message is
  // compared.
  for (auto m = client.try_recv(); m.is_message(); m = client.try_recv()) seen.push_back(*m.message());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), R"({"type":"workspace_closed","workspace_id":7})");
  EXPECT_FALSE(fs::exists(autosave_path(dir, 7)));
  EXPECT_TRUE(fs::exists(autosave_path(dir, 8)));
  EXPECT_FALSE(close_workspace(r, dir, 7));
  EXPECT_TRUE(client.try_recv().is_empty());  // a second close announces nothing
  fs::remove_all(dir);
}

TEST(WorkspaceRegistry, DeviceBusyReason) {
  Registry r;
  auto idle = make(1, "hw:A", "A");
  auto updating = make(2, "hw:A", "A");
  auto capturing = make(3, "hw:B", "B");
  auto demo = make(4, "heron");
  r.insert(1, idle);
  r.insert(2, updating);
  r.insert(3, capturing);
  r.insert(4, demo);
  // Two workspaces share serial A, so the one that is updating must be found although the other is
  // idle.
  EXPECT_EQ(device_busy_reason(r, "A"), std::nullopt);
  updating->capture().set_device_updating(true);
  EXPECT_EQ(device_busy_reason(r, "A"), std::string(kDeviceUpdatingText));
  EXPECT_EQ(device_busy_reason(r, "B"), std::nullopt);
  put_session(*capturing, CaptureState::waiting_trigger);
  EXPECT_EQ(device_busy_reason(r, "B"), std::string(kDeviceCapturingText));
  // The finished session replaces the waiting one, and B is free again.
  put_session(*capturing, CaptureState::done);
  EXPECT_EQ(device_busy_reason(r, "B"), std::nullopt);
  EXPECT_EQ(device_busy_reason(r, "C"), std::nullopt);
  // The demo workspace has no serial at all, and an empty search text must not match it.
  EXPECT_EQ(device_busy_reason(r, ""), std::nullopt);
}

TEST(ServerState, WorkspaceIdsStartOddBelow2To48AndFollowEachOther) {
  // No bits, all bits and a mixed pattern; with no bits set the seed is 1, because bit 0 is forced
  // on.
  for (uint64_t bits : {0ull, ~0ull, 0x123456789ABCDEF0ull}) {
    uint64_t seed = id_seed_from(bits);
    EXPECT_EQ(seed & 1, 1u);
    EXPECT_LT(seed, 1ull << 48);
    EXPECT_GE(seed, 1u);
  }
  EXPECT_EQ(id_seed_from(~0ull), (1ull << 48) - 1);
  // The low 48 bits are 0x56789ABCDEF0, and setting bit 0 turns the final 0 into 1.
  EXPECT_EQ(id_seed_from(0x123456789ABCDEF0ull), 0x56789ABCDEF1ull);

  ServerStateInit init;
  init.workspace_id_seed = random_id_seed();
  ServerState s(std::move(init));
  uint64_t first = s.take_workspace_id();
  EXPECT_EQ(first & 1, 1u);
  // Ids go up by one, so just the seed is sure to be odd; the second id here is even.
  EXPECT_EQ(s.take_workspace_id(), first + 1);
}

TEST(ServerState, ConcurrentWorkspaceIdsAreDistinct) {
  ServerStateInit init;
  ServerState s(std::move(init));
  std::vector<std::vector<uint64_t>> got(4);
  std::vector<std::thread> threads;
  // Each thread fills a vector of its own, so the id counter is the one thing they contend for.
  for (auto& g : got)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) g.push_back(s.take_workspace_id());
    });
  for (auto& t : threads) t.join();
  std::set<uint64_t> all;
  for (auto& g : got) all.insert(g.begin(), g.end());
  // Four threads take 1000 ids each; a repeated id would collapse in the set and leave fewer than
  // 4000.
  EXPECT_EQ(all.size(), 4000u);
}

}  // namespace
}  // namespace quarvel::app
