// The server's asynchronous runtime: one I/O context run by a pool of worker
// threads (one per logical processor) for sockets, timers and tasks, and a
// separate pool for blocking jobs. The main thread never runs the context: it
// drives the start-up and the accept loop itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "runtime/blocking_pool.h"
#include "core/catching.h"
#include "core/result.h"

namespace quarvel {

inline constexpr size_t kBlockingPoolLimit = 512;

class Runtime {
 public:
  // Starts the worker threads; `workers` 0 means one per logical processor.
  // The error names what the system refused.
  static Result<std::unique_ptr<Runtime>, std::string> build(size_t workers = 0);
  ~Runtime();  // shut_down()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  size_t worker_count() const { return workers_.size(); }

  // Runs `task` on a worker thread; an exception ends that task only.
  void spawn(std::string name, boost::asio::awaitable<void> task);
  void post(std::string name, std::function<void()> fn);
  // Runs `job` on the blocking pool.
  void spawn_blocking(std::string name, std::function<void()> job);

  // Stops the context and joins the workers; tasks still pending are dropped.
  void shut_down();

 private:
  Runtime();
  void worker_loop();

  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
  std::unique_ptr<BlockingPool> blocking_;
};

}  // namespace quarvel
