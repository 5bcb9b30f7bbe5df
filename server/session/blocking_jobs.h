// Work that reads files, talks to devices, runs scripts or uses the network
// never runs on a connection task: it goes to the runtime's blocking pool,
// either awaited (the connection waits for its answer and does nothing else
// meanwhile) or detached (the connection goes on; the job reports to every
// client of its workspace). A job owns what it uses and never refers to the
// connection.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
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
#include "workspace/workspace.h"

namespace quarvel::session {

// Runs `job` on the blocking pool and resumes the caller, on its own
// executor, with the job's result; none when the job ended by a broken
// invariant (already reported by the catching wrapper), for which the caller
// sends its fixed fallback answer.
template <class T>
boost::asio::awaitable<std::optional<T>> await_job(Runtime& runtime, std::string name, std::function<T()> job) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  // Named, not a temporary of the co_await expression (g++ 12 mishandles those).
  auto start = [&runtime, executor, name = std::move(name), job = std::move(job)](auto handler) mutable {
    auto resume = std::make_shared<decltype(handler)>(std::move(handler));
    runtime.spawn_blocking(name, [resume, executor, name, job = std::move(job)] {
      std::optional<T> out;
      try {
        out.emplace(job());
      } catch (...) {
        report_failure(name, std::current_exception());
      }
      asio::post(executor, [resume, out = std::move(out)]() mutable { (*resume)(std::move(out)); });
    });
  };
  std::optional<T> result =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<T>)>(std::move(start), asio::use_awaitable);
  co_return result;
}

// Starts `job` on the blocking pool and lets go of it; `on_panic` runs on
// the same thread when the job ends by a broken invariant.
void detach_job(Runtime& runtime, std::string name, std::function<void()> job,
                std::function<void()> on_panic = {});

// The outcome of a file operation: none on success, else its error text
// ("cancelled" after cancel_io).
using IoOutcome = std::optional<std::string>;

// Runs one of the four file operations ("load", "save", "export",
// "overlay") inside its job: a broken invariant becomes the error "the "
// name " panicked; see the server output"; then the workspace finishes the
// operation (log line on failure, io_done to every client). True on success.
bool run_io_job(Workspace& ws, std::string_view name, std::string_view path, const std::function<IoOutcome()>& op);

}  // namespace quarvel::session
