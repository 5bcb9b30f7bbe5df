#include "runtime/blocking_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/catching.h"

namespace quarvel {

struct BlockingPool::Shared {
  size_t max_threads;
  std::chrono::milliseconds keep_alive;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  size_t threads = 0;
  size_t idle = 0;
  bool stopping = false;
};

BlockingPool::BlockingPool(size_t max_threads, std::chrono::milliseconds keep_alive)
    : shared_(std::make_shared<Shared>()) {
  shared_->max_threads = max_threads;
  shared_->keep_alive = keep_alive;
}

BlockingPool::~BlockingPool() {
  std::lock_guard lock(shared_->lock);
  shared_->stopping = true;
  shared_->queue.clear();
  shared_->wake.notify_all();
}

void BlockingPool::spawn(std::function<void()> job) {
  Shared& s = *shared_;
  std::lock_guard lock(s.lock);
  if (s.stopping) return;
  s.queue.push_back(std::move(job));
  // Every idle thread takes one queued job; start a thread only for the rest.
  if (s.queue.size() <= s.idle) {
    s.wake.notify_one();
    return;
  }
  if (s.threads < s.max_threads) {
    ++s.threads;
    try {
      std::thread([sp = shared_] { worker(sp); }).detach();
    } catch (...) {
      // No thread to be had now; the job waits for a running one.
      --s.threads;
    }
  }
}

size_t BlockingPool::thread_count() const {
  std::lock_guard lock(shared_->lock);
  return shared_->threads;
}

void BlockingPool::worker(std::shared_ptr<Shared> sp) {
  Shared& s = *sp;
  std::unique_lock lock(s.lock);
  for (;;) {
    if (s.queue.empty()) {
      ++s.idle;
      bool woke = s.wake.wait_for(lock, s.keep_alive, [&] { return s.stopping || !s.queue.empty(); });
      --s.idle;
      if (!woke || s.stopping) break;
    }
    if (s.queue.empty()) continue;
    auto job = std::move(s.queue.front());
    s.queue.pop_front();
    lock.unlock();
    run_guarded("blocking job", job);
    job = nullptr;  // captured state goes before the lock is taken again
    lock.lock();
  }
  --s.threads;
}

}  // namespace quarvel
