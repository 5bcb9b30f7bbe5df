/*
 * Exercises BlockingPool with jobs that block on latches and promises, so that the number of
 * threads running at once becomes visible. The tests cover the thread limit, jobs that throw, the
 * keep-alive, waking idle threads and the wait in the destructor.
 */
#include "runtime/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

namespace quarvel {
namespace {
using namespace std::chrono_literals;

TEST(BlockingPool, RunsJobsAtOnceUpToTheLimitAndQueuesTheRest) {
  BlockingPool pool(3);
  std::latch started(3);
  std::promise<void> release;
  // Each job holds its own copy of the shared future, so one set_value releases them all.
  auto gate = release.get_future().share();
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) {
    pool.spawn([&, gate] {
      started.count_down();
      gate.wait();
      ++done;
    });
  }
  started.wait();  // three jobs block at once: none waits for another
  EXPECT_EQ(pool.thread_count(), 3u);
  EXPECT_EQ(done.load(), 0);
  release.set_value();
  // Polls for about a second at least before the count is checked.
  for (int i = 0; i < 500 && done.load() < 5; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(done.load(), 5);
}

TEST(BlockingPool, AJobThatThrowsEndsOnlyItself) {
  // With a limit of one thread, the second job can only run once the throwing one is out of the
  // way.
  BlockingPool pool(1);
  std::promise<void> ran;
  pool.spawn([] { throw std::runtime_error("job broke"); });
  pool.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

TEST(BlockingPool, IdleThreadsEndAfterTheKeepAlive) {
  BlockingPool pool(4, 20ms);
  std::promise<void> ran;
  pool.spawn([&] { ran.set_value(); });
  ran.get_future().wait();
  for (int i = 0; i < 500 && pool.thread_count() > 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(BlockingPool, TwoJobsForTwoIdleThreadsRunTogether) {
  // The long keep-alive keeps threads from ending during the sleep below.
  BlockingPool pool(2, 5s);
  std::latch first(2);
  pool.spawn([&] { first.count_down(); });
  pool.spawn([&] { first.count_down(); });
  first.wait();
  std::this_thread::sleep_for(20ms);  // both threads are idle now
  // Each job waits for the other, so both must be running at the same time; one thread taking them
  // in turn would never get past the first.
  std::latch both(2);
  pool.spawn([&] { both.arrive_and_wait(); });
  pool.spawn([&] { both.arrive_and_wait(); });
  auto waited = std::async(std::launch::async, [&] { both.wait(); });
  EXPECT_EQ(waited.wait_for(5s), std::future_status::ready);
}

// The pool's end waits for the jobs that run and joins their threads.
TEST(BlockingPool, ItsEndJoinsTheRunningJobs) {
  std::atomic<bool> finished{false};
  std::latch started(1);
  {
    BlockingPool pool(2);
    pool.spawn([&] {
      started.count_down();
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
    // The destructor drops jobs that have not started, so the job must be running before the scope
    // ends.
    started.wait();
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace quarvel
