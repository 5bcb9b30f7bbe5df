/*
 * Runs jobs on the shared test runtime, each test with a gate of its own, and checks what the
 * caller sees when a job succeeds, throws, is refused or is asked to stop. Awaited jobs go through
 * a small coroutine whose result the test thread waits for; detached ones report through promises
 * and flags. File operations run directly on the test thread and are judged by the messages their
 * workspace broadcasts.
 */
#include "session/blocking_jobs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "app/crash_hook.h"
#include "app/crash_records.h"
#include "core/panic.h"
#include "session/test_session.h"

namespace quarvel::session {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Runs on the runtime's own io_context: a pool thread may still be inside
// its post of the completion when the waiter wakes, so the context must
// outlive the call.
// A result, or why there is none (use_future needs a default-constructible value).
struct Awaited {
  // awaited() fills exactly one of the two fields.
  std::optional<int> value;
  std::optional<JobFailure> failure;
};

asio::awaitable<Awaited> awaited(Gate& gate, std::function<int(const std::stop_token&)> job) {
  Result<int, JobFailure> r = co_await await_job<int>(testing::test_runtime(), gate, "test job", std::move(job));
  if (r) co_return Awaited{*r, std::nullopt};
  co_return Awaited{std::nullopt, r.error()};
}

// Blocks the calling thread until the job has answered, so it must not be called from a thread
// that the io_context needs to make progress.
Awaited run_awaited(Gate& gate, std::function<int(const std::stop_token&)> job) {
  auto f = asio::co_spawn(testing::test_runtime().io(), awaited(gate, std::move(job)), asio::use_future);
  return f.get();
}

TEST(BlockingJobs, AwaitedJobsAnswerOrFailAlone) {
  Gate gate;
  EXPECT_EQ(run_awaited(gate, [](const std::stop_token&) { return 42; }).value, 42);
  // The return type is spelled out because a body without a return statement would be deduced as
  // void, which does not fit a function returning int.
  auto broken = run_awaited(gate, [](const std::stop_token&) -> int { panic("broken"); });
  EXPECT_EQ(broken.value, std::nullopt);
  EXPECT_EQ(broken.failure, JobFailure::kPanicked);
  EXPECT_EQ(run_awaited(gate, [](const std::stop_token&) { return 7; }).value, 7);  // the pool goes on
  // Read without waiting: the test relies on each job's pass being given back before its waiter
  // resumes.
  EXPECT_EQ(gate.inside(), 0u);
}

// A job that throws leaves a crash record with the job's name and its text,
// and the next job is served as before.
TEST(BlockingJobs, AFailingJobWritesACrashRecordAndThePoolServesOn) {
  const auto folder = std::filesystem::temp_directory_path() / ("quarvel-job-crash-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  app::install_crash_hook("test", folder);
  Gate gate;
  // An ordinary exception, not a panic() call, is reported as kPanicked as well, since the job
  // wrapper catches everything.
  auto failed = run_awaited(gate, [](const std::stop_token&) -> int { throw std::runtime_error("lost the archive"); });
  // Taken out before the checks, so that a later test's failing job writes no record into this
  // folder, which is deleted at the end.
  app::remove_crash_hook();
  EXPECT_EQ(failed.failure, JobFailure::kPanicked);
  EXPECT_EQ(run_awaited(gate, [](const std::stop_token&) { return 7; }).value, 7);
  const auto records = app::list_crash_records(folder, true);
  ASSERT_EQ(records.size(), 1u);
  std::ifstream in(records[0]);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("what: panicked in thread 'test job' — lost the archive"), std::string::npos) << text.str();
  std::filesystem::remove_all(folder);
}

TEST(BlockingJobs, DetachedJobRunsItsPanicFallback) {
  Gate gate;
  std::promise<std::string> seen;
  EXPECT_TRUE(detach_job(testing::test_runtime(), gate, "detached", [](const std::stop_token&) { panic("x"); },
                         [&] { seen.set_value("fallback"); }));
  auto f = seen.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), "fallback");
  // The fallback sets the promise while the job still holds its pass. Closing waits for the pass
  // to come back before the local gate goes out of scope.
  EXPECT_TRUE(gate.close(10s));
}

TEST(BlockingJobs, JobsAreRefusedOnceTheGateCloses) {
  Gate gate;
  // Nothing is inside, so closing succeeds at once and later entries are refused.
  EXPECT_TRUE(gate.close(1s));
  bool ran = false;
  auto late = run_awaited(gate, [&](const std::stop_token&) { ran = true; return 1; });
  EXPECT_EQ(late.value, std::nullopt);
  EXPECT_EQ(late.failure, JobFailure::kRefused);
  EXPECT_FALSE(detach_job(testing::test_runtime(), gate, "late", [&](const std::stop_token&) { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(BlockingJobs, ClosingAsksARunningJobToStopAndWaitsForIt) {
  Gate gate;
  std::promise<void> started;
  std::atomic<bool> ended{false};
  ASSERT_TRUE(detach_job(testing::test_runtime(), gate, "long", [&](const std::stop_token& stop) {
    started.set_value();
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // still inside while close waits
    ended = true;
  }));
  // Makes sure that the job is already running when the gate closes, so the stop request has to
  // reach it through its token.
  started.get_future().wait();
  EXPECT_TRUE(gate.close(30s));
  // The flag is set only after the 20 ms sleep, so a close that merely asked for the stop and
  // returned early would fail here.
  EXPECT_TRUE(ended);
  EXPECT_EQ(gate.inside(), 0u);
}

TEST(BlockingJobs, FileOperationsEndWithIoDone) {
  Gate gate;
  const DemoModel* m = DemoModel::from_id("plover");
  auto ws = Workspace::create(nullptr, 1, DemoDevice{m}, m->max_sample_rate, m->max_depth);
  auto rx = ws->subscribe();
  // Does not wait for a message: run_io_job finishes the operation before it returns, so its
  // messages are already queued. Each call takes one, which makes the order of the checks below
  // matter.
  auto next = [&] { return *rx.try_recv().message(); };
  EXPECT_TRUE(run_io_job(gate, *ws, "save", "/a.quarv", [](const std::stop_token&) { return IoOutcome{}; }));
  EXPECT_EQ(next(), R"({"type":"io_done","op":"save","path":"/a.quarv","error":null})");
  EXPECT_FALSE(run_io_job(gate, *ws, "load", "/b.quarv", [](const std::stop_token&) { return IoOutcome("cancelled"); }));
  // A failure sends two messages, the log line first and io_done second, while the successful save
  // above sent only io_done.
  EXPECT_NE(next().find("] load of /b.quarv failed: cancelled"), std::string::npos);
  EXPECT_EQ(next(), R"({"type":"io_done","op":"load","path":"/b.quarv","error":"cancelled"})");
  EXPECT_FALSE(run_io_job(gate, *ws, "export", "/c.csv", [](const std::stop_token&) -> IoOutcome { panic("csv writer"); }));
  next();  // the log line
  EXPECT_EQ(next(), R"({"type":"io_done","op":"export","path":"/c.csv","error":"the export panicked; see the server output"})");
  // Only starts the closing, which is enough for the next operation to be refused.
  gate.begin_close();
  bool ran = false;
  EXPECT_FALSE(run_io_job(gate, *ws, "overlay", "/d.quarv", [&](const std::stop_token&) { ran = true; return IoOutcome{}; }));
  EXPECT_FALSE(ran);
  next();  // the log line
  EXPECT_EQ(next(), R"({"type":"io_done","op":"overlay","path":"/d.quarv","error":"the server is stopping"})");
}

}  // namespace
}  // namespace quarvel::session
