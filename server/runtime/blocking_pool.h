// The pool for blocking jobs (file work, device reads, downloads): threads
// are started on demand up to a limit and end after a while without work, so
// a quiet server holds none. Jobs beyond the limit wait in the queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace quarvel {

class BlockingPool {
 public:
  explicit BlockingPool(size_t max_threads, std::chrono::milliseconds keep_alive = std::chrono::seconds(10),
                        std::chrono::milliseconds join_deadline = std::chrono::seconds(5));
  // Queued jobs not yet started are dropped; running ones are waited for and
  // their threads joined, up to the join deadline. A job still running then
  // is left to finish on its own thread, which holds what it needs.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job`; an exception it throws ends that job only.
  void spawn(std::function<void()> job);

  size_t thread_count() const;  // threads alive now

 private:
  struct Shared;
  static void worker(std::shared_ptr<Shared> s);
  std::shared_ptr<Shared> shared_;
  const std::chrono::milliseconds join_deadline_;
};

}  // namespace quarvel
