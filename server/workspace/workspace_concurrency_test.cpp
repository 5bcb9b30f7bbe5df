#include <gtest/gtest.h>

#include <thread>

#include "device/demo.h"
#include "workspace/workspace.h"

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
        auto f = ws->tile({.id = 1, .first = 0, .spp = 1000, .width = 800, .channels = {0, 1, 2, 3, 4, 5, 6, 7, 8}});
        if (f.size() != 8 + 4 * 800 * 9) bad_frame = true;
        (void)ws->capture_state();
        (void)ws->list_entry();
      }
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) ws->log("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(bad_frame);
  EXPECT_EQ(ws->log_lines().size(), 200u);
  int got = 0;
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) ++got;
  EXPECT_EQ(got, 200);
}

}  // namespace
}  // namespace quarvel
