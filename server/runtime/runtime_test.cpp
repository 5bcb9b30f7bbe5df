/*
 * Checks that failures in tasks, handlers and blocking jobs leave the runtime working, and that
 * the default worker count follows the processor count.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quarvel {
namespace {
namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(Runtime, TasksThatThrowEndAloneAndTheWorkersGoOn) {
  auto rt = Runtime::build(2);
  ASSERT_TRUE(rt);
  Runtime& r = **rt;
  EXPECT_EQ(r.worker_count(), 2u);

  r.spawn("task", []() -> asio::awaitable<void> {
    throw std::runtime_error("task broke");
    // The unreachable co_return makes the lambda a coroutine. Without it the exception would be
    // thrown here in the test, not inside the task.
    co_return;
  }());
  r.post("handler", [] { throw std::runtime_error("handler broke"); });
  r.spawn_blocking("job", [] { throw std::runtime_error("job broke"); });

  // The promise goes in as a parameter: a coroutine lambda's captures die
  // with the temporary closure, its parameters live in the frame.
  std::promise<int> later;
  auto f = later.get_future();
  r.spawn("timer", [](std::promise<int>* done) -> asio::awaitable<void> {
    asio::steady_timer t(co_await asio::this_coro::executor, 10ms);
    co_await t.async_wait(asio::use_awaitable);
    done->set_value(42);
  }(&later));
  // The timer task was queued after the failing ones, so its result shows that a worker still
  // serves the context.
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), 42);

  std::promise<void> blocking;
  r.spawn_blocking("job", [&] { blocking.set_value(); });
  EXPECT_EQ(blocking.get_future().wait_for(5s), std::future_status::ready);
  // The destructor calls shut_down again, so this also covers the repeated call.
  r.shut_down();
}

TEST(Runtime, DefaultsToOneWorkerPerLogicalProcessor) {
  auto rt = Runtime::build();
  ASSERT_TRUE(rt);
  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1.
  EXPECT_EQ((*rt)->worker_count(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace quarvel
