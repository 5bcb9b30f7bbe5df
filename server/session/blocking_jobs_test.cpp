#include "session/blocking_jobs.h"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/panic.h"
#include "session/test_session.h"

namespace quarvel::session {
namespace {

namespace asio = boost::asio;

// Runs on the runtime's own io_context: a pool thread may still be inside
// its post of the completion when the waiter wakes, so the context must
// outlive the call.
std::optional<int> run_awaited(std::function<int()> job) {
  auto& rt = testing::test_runtime();
  auto f = asio::co_spawn(rt.io(), await_job<int>(rt, "test job", std::move(job)), asio::use_future);
  return f.get();
}

TEST(BlockingJobs, AwaitedJobsAnswerOrFailAlone) {
  EXPECT_EQ(run_awaited([] { return 42; }), 42);
  EXPECT_EQ(run_awaited([]() -> int { panic("broken"); }), std::nullopt);
  EXPECT_EQ(run_awaited([] { return 7; }), 7);  // the pool goes on
}

TEST(BlockingJobs, DetachedJobRunsItsPanicFallback) {
  std::promise<std::string> seen;
  detach_job(testing::test_runtime(), "detached", [] { panic("x"); }, [&] { seen.set_value("fallback"); });
  auto f = seen.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), "fallback");
}

TEST(BlockingJobs, FileOperationsEndWithIoDone) {
  const DemoModel* m = DemoModel::from_id("plover");
  auto ws = Workspace::create(nullptr, 1, DemoDevice{m}, m->max_sample_rate, m->max_depth);
  auto rx = ws->subscribe();
  auto next = [&] { return *rx.try_recv().message(); };
  EXPECT_TRUE(run_io_job(*ws, "save", "/a.quarv", [] { return IoOutcome{}; }));
  EXPECT_EQ(next(), R"({"type":"io_done","op":"save","path":"/a.quarv","error":null})");
  EXPECT_FALSE(run_io_job(*ws, "load", "/b.quarv", [] { return IoOutcome("cancelled"); }));
  EXPECT_NE(next().find("] load of /b.quarv failed: cancelled"), std::string::npos);
  EXPECT_EQ(next(), R"({"type":"io_done","op":"load","path":"/b.quarv","error":"cancelled"})");
  EXPECT_FALSE(run_io_job(*ws, "export", "/c.csv", []() -> IoOutcome { panic("csv writer"); }));
  next();  // the log line
  EXPECT_EQ(next(), R"({"type":"io_done","op":"export","path":"/c.csv","error":"the export panicked; see the server output"})");
}

}  // namespace
}  // namespace quarvel::session
