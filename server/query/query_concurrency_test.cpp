#include <gtest/gtest.h>

#include <thread>

#include "device/demo.h"
#include "query/query.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"

// oneTBB's scheduler synchronises in ways ThreadSanitizer cannot see (its
// library is not instrumented); its inlined partitioner reports races that
// are not ours.
extern "C" const char* __tsan_default_suppressions() { return "race:oneapi/tbb/\nrace:libtbb.so\n"; }

namespace quarvel {
namespace {

using namespace std::chrono_literals;

// Tiles, state reads and log lines from several threads while a demo capture
// writes: every frame is whole and every subscriber gets every log line.
TEST(WorkspaceConcurrency, TilesAndLogsWhileCapturing) {
  const DemoModel& model = *DemoModel::from_id("egret");
  auto ws = Workspace::create(nullptr, 1, DemoDevice{&model}, model.max_sample_rate, model.max_depth);
  auto rx = ws->subscribe();
  auto session = demo::start_capture(model, 5, 800000, {}, demo::Pacing{1ms});
  ws->set_session(session);

  std::atomic<bool> bad_frame{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      while (session.status->state_byte() != 5) {
        auto f = query::tile(*ws, {.id = 1, .first = 0, .spp = 1000, .width = 800, .channels = {0, 1, 2, 3, 4, 5, 6, 7, 8}});
        if (f.size() != 8 + 4 * 800 * 9) bad_frame = true;
        (void)capture_state(*ws);
        (void)list_entry(*ws);
      }
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) ws->log("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(bad_frame);
  EXPECT_EQ(ws->event_log().lines().size(), 200u);
  int got = 0;
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) ++got;
  EXPECT_EQ(got, 200);
}

// Waits for `done`, up to a bound far above any machine's load.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

bool runs_made(const TrsSnapshot& snap) {
  for (size_t k = 0; k < snap.run_count(); ++k)
    if (!snap.made_run(k)) return false;
  return true;
}

// The run summaries of a growing capture are made in the background as its
// runs seal, and those of a finished session once it is put in place.
TEST(WorkspaceConcurrency, RunSummariesFollowAGrowingCaptureAndAFinishedOne) {
  const DemoModel& model = *DemoModel::from_id("egret");
  auto ws = Workspace::create(nullptr, 1, DemoDevice{&model}, model.max_sample_rate, model.max_depth);
  auto store = TrsStore::create();
  auto w = store->writer();
  auto status = std::make_shared<CaptureStatus>();
  status->set_state(CaptureState::sampling);
  ws->set_session(CaptureSession::create({store}, status, std::stop_source{}));
  uint64_t at = 0;
  bool level = false;
  auto push = [&](int n) {
    for (int i = 0; i < n; ++i) {
      at += 1 + i % 7;
      w.push(at, level = !level);
      if (i % 5000 == 0) w.publish();
    }
    w.publish();
  };
  push(100000);
  ASSERT_GT(store->snapshot().run_count(), 5u);
  EXPECT_TRUE(eventually([&] { return runs_made(store->snapshot()); }));
  push(100000);
  EXPECT_TRUE(eventually([&] { return runs_made(store->snapshot()); }));
  status->set_state(CaptureState::done);

  const TrsSnapshot snap = store->snapshot();
  std::vector<TrsChunkRef> chunks;
  for (size_t i = 0; i < snap.chunk_count(); ++i) chunks.push_back(snap.chunk_ref(i));
  auto loaded = *TrsStore::from_chunks(std::move(chunks), snap.end_sample, snap.level);
  ASSERT_FALSE(runs_made(loaded->snapshot()));
  auto finished = std::make_shared<CaptureStatus>();
  finished->set_state(CaptureState::done);
  ws->set_session(CaptureSession::create({loaded}, finished, std::stop_source{}));
  EXPECT_TRUE(eventually([&] { return runs_made(loaded->snapshot()); }));
  ws->close();
  EXPECT_TRUE(ws->gate().close(std::chrono::milliseconds(10000)));
}

}  // namespace
}  // namespace quarvel
