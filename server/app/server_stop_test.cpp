/*
 * Checks that a stop is requested once, and that closing tells the live connections, waits for
 * them and gives up at the deadline.
 */
#include "app/server_stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quarvel::app {
namespace {

using namespace std::chrono_literals;

TEST(ServerStop, OnlyTheFirstRequestStops) {
  ServerStop stop;
  EXPECT_FALSE(stop.requested());
  EXPECT_TRUE(stop.request());
  EXPECT_FALSE(stop.request());
  EXPECT_TRUE(stop.requested());
}

TEST(ServerStop, EveryLiveConnectionIsToldAndWaitedFor) {
  ServerStop stop;
  std::atomic<int> told{0};
  std::vector<std::thread> ends;
  // Declared ahead of the closers, which capture them by reference and read them after `join` has
  // stored the tickets.
  uint64_t a = 0, b = 0;
  // Each connection leaves a little after it was told, from a thread of its own.
  a = stop.join([&] { ++told, ends.emplace_back([&] { std::this_thread::sleep_for(20ms), stop.leave(a); }); });
  b = stop.join([&] { ++told, ends.emplace_back([&] { stop.leave(b); }); });
  const uint64_t gone = stop.join([&] { ++told; });
  stop.leave(gone);  // left before the stop: not told
  // Ten seconds is just the upper bound; the wait ends once both have left.
  EXPECT_TRUE(stop.close_connections(10s));
  EXPECT_EQ(told.load(), 2);
  for (auto& t : ends) t.join();
}

TEST(ServerStop, AConnectionThatDoesNotLeaveIsGivenUpOnAndALateOneIsToldAtOnce) {
  ServerStop stop;
  const uint64_t stuck = stop.join([] {});
  EXPECT_FALSE(stop.close_connections(20ms));
  bool told = false;
  const uint64_t late = stop.join([&] { told = true; });
  EXPECT_TRUE(told);
  stop.leave(late);
  stop.leave(stuck);
  // With nobody live the condition already holds, so even a zero deadline succeeds.
  EXPECT_TRUE(stop.close_connections(0ms));
}

}  // namespace
}  // namespace quarvel::app
