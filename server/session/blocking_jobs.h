// Work that reads files, talks to devices, runs scripts or uses the network
// never runs on a connection task: it goes to the runtime's blocking pool,
// either awaited (the connection waits for its answer and does nothing else
// meanwhile) or detached (the connection goes on; the job reports to every
// client of its workspace). A job owns what it uses and never refers to the
// connection. Every job enters the server's gate when it is handed over:
// once the server is stopping it is refused, and a running job is asked to
// stop through its token and waited for.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/runtime.h"
#include "core/catching.h"
#include "core/gate.h"
#include "core/log.h"
#include "core/result.h"
#include "workspace/workspace.h"

namespace quarvel::session {

// Why a job gave no result.
enum class JobFailure {
  kPanicked,  // ended by a broken invariant, already reported
  kRefused,   // the server is stopping; the job never ran
};
const char* job_failure_text(JobFailure f);

// Logs that `name` was refused because the server is stopping.
void log_refused(std::string_view name);

// Runs `job` on the blocking pool and resumes the caller, on its own
// executor, with the job's result or why there is none; the caller sends its
// fixed fallback answer then.
template <class T>
boost::asio::awaitable<Result<T, JobFailure>> await_job(Runtime& runtime, Gate& gate, std::string name,
                                                        std::function<T(const std::stop_token&)> job) {
  namespace asio = boost::asio;
  std::optional<Gate::Pass> entered = gate.enter();
  if (!entered) {
    log_refused(name);
    co_return err(JobFailure::kRefused);
  }
  auto executor = co_await asio::this_coro::executor;
  auto pass = std::make_shared<Gate::Pass>(std::move(*entered));
  // Named, not a temporary of the co_await expression (g++ 12 mishandles those).
  auto start = [&runtime, executor, pass, name = std::move(name), job = std::move(job)](auto handler) mutable {
    auto resume = std::make_shared<decltype(handler)>(std::move(handler));
    runtime.spawn_blocking(name, [resume, executor, pass = std::move(pass), name, job = std::move(job)]() mutable {
      std::optional<T> out;
      try {
        out.emplace(job(pass->token()));
      } catch (...) {
        report_failure(name, std::current_exception());
      }
      // Out of the gate before the waiter resumes: whoever it answers may
      // close the gate at once and expect it empty.
      pass.reset();
      asio::post(executor, [resume, out = std::move(out)]() mutable { (*resume)(std::move(out)); });
    });
  };
  std::optional<T> result =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<T>)>(std::move(start), asio::use_awaitable);
  if (!result) co_return err(JobFailure::kPanicked);
  co_return std::move(*result);
}

// Starts `job` on the blocking pool and lets go of it; `on_panic` runs on
// the same thread when the job ends by a broken invariant. False, with a log
// line, when the server is stopping: the job does not run then.
bool detach_job(Runtime& runtime, Gate& gate, std::string name, std::function<void(const std::stop_token&)> job,
                std::function<void()> on_panic = {});

// The outcome of a file operation: none on success, else its error text
// ("cancelled" after cancel_io).
using IoOutcome = std::optional<std::string>;

// Runs one of the four file operations ("load", "save", "export",
// "overlay") inside its job: a broken invariant becomes the error "the "
// name " panicked; see the server output", a stopping server the error
// "the server is stopping" (the operation does not run); then the workspace
// finishes the operation (log line on failure, io_done to every client).
// True on success.
bool run_io_job(Gate& gate, Workspace& ws, std::string_view name, std::string_view path,
                const std::function<IoOutcome(const std::stop_token&)>& op);

}  // namespace quarvel::session
