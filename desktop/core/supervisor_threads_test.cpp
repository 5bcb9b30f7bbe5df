// The supervisor's lock: commands from other threads while ticks run.
#include <gtest/gtest.h>

#include <thread>

#include "desktop/core/supervisor_harness.h"

namespace quarvel::desktop {
namespace {
using namespace std::chrono_literals;

// Forty rounds of commands race against a ticking thread; what each call returns is ignored, as
// only the settled state afterwards can be foretold.
TEST(SupervisorThreads, CommandsWhileTicking) {
  testing::Harness h;
  std::jthread ticker([&](std::stop_token stop) {
    while (!stop.stop_requested()) h.tick_after(1s);
  });
  for (int i = 0; i < 40; ++i) {
    (void)h.sup().snapshot();
    h.sup().forced_restart();
    h.sup().set_target(i % 5 == 0, h.port());
    if (i % 7 == 0) h.sup().stop_server();
  }
  // With the ticker joined, no concurrent tick can change the state between the last commands and
  // the checks.
  ticker.request_stop();
  ticker.join();
  h.sup().set_target(false, h.port());
  h.sup().tick();
  EXPECT_TRUE(h.sup().snapshot().owned);
  h.sup().stop_server();
  EXPECT_FALSE(h.sup().snapshot().owned);
}

}  // namespace
}  // namespace quarvel::desktop
