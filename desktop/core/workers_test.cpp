/*
 * Runs eight short jobs and three that end only on a stop request, then checks that stopping waits
 * for both kinds and refuses later jobs.
 */
#include "desktop/core/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace quarvel::desktop {
namespace {

TEST(Workers, JobsRunAndStoppingEndsAndJoinsThemAll) {
  Workers w;
  std::atomic<int> finished{0};
  std::atomic<int> stopped{0};
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(w.run([&](std::stop_token) { finished.fetch_add(1); }));
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(w.run([&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stopped.fetch_add(1);
    }));
  // The counts below need no polling, because this returns only once the job threads are joined.
  w.stop_and_join();
  EXPECT_EQ(finished.load(), 8);
  EXPECT_EQ(stopped.load(), 3);
  // Once stopping began nothing new starts.
  EXPECT_FALSE(w.run([&](std::stop_token) { finished.fetch_add(1); }));
  EXPECT_EQ(finished.load(), 8);
}

}  // namespace
}  // namespace quarvel::desktop
