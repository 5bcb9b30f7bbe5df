/*
 * Runs one I/O context on a set of worker threads and passes blocking jobs to a separate pool.
 * Tasks and handlers carry a name under which their failures are reported. The context, the
 * workers and the pool start in build and end together in shut_down.
 */
#include "runtime/runtime.h"

#include <system_error>

#include <boost/asio/post.hpp>

namespace quarvel {
namespace asio = boost::asio;

// The work guard keeps run() from returning while nothing is queued; without it idle workers would
// end at once.
Runtime::Runtime() : work_(asio::make_work_guard(io_)) {}

Result<std::unique_ptr<Runtime>, std::string> Runtime::build(size_t workers) {
  std::unique_ptr<Runtime> rt;
  try {
    rt.reset(new Runtime());
    rt->blocking_ = std::make_unique<BlockingPool>(kBlockingPoolLimit);
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    // If a thread can't be started, rt is destroyed on the way out and joins those already
    // running.
    for (size_t i = 0; i < workers; ++i) rt->workers_.emplace_back([r = rt.get()] { r->worker_loop(); });
  } catch (const std::exception& e) {
    return err(std::string(e.what()));
  }
  return rt;
}

Runtime::~Runtime() { shut_down(); }

void Runtime::worker_loop() {
  // A handler that throws leaves run(); the worker reports it and goes on.
  for (;;) {
    try {
      io_.run();
      return;
    } catch (...) {
      report_failure("runtime worker", std::current_exception());
    }
  }
}

void Runtime::spawn(std::string name, asio::awaitable<void> task) {
  asio::co_spawn(io_, std::move(task), [name = std::move(name)](std::exception_ptr e) {
    if (e) report_failure(name, e);
  });
}

void Runtime::post(std::string name, std::function<void()> fn) {
  asio::post(io_, [name = std::move(name), fn = std::move(fn)] { run_guarded(name, fn); });
}

void Runtime::spawn_blocking(std::string name, std::function<void()> job) {
  blocking_->spawn([name = std::move(name), job = std::move(job)] { run_guarded(name, job); });
}

// Must not run on a worker, which would then join itself. The blocking pool goes last because a
// handler still running may use it until the joins are done. A second call finds nothing left to
// do.
void Runtime::shut_down() {
  work_.reset();
  io_.stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
  blocking_.reset();
}

}  // namespace quarvel
