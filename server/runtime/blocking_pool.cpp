#include "runtime/blocking_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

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
  std::condition_variable ended;
  // The pool's threads, joined once they have left their loop.
  std::unordered_map<std::thread::id, std::thread> owned;
  std::vector<std::thread::id> finished;

  // The threads that have ended, taken out for joining; the caller holds the lock.
  std::vector<std::thread> take_finished() {
    std::vector<std::thread> out;
    for (auto id : finished) {
      auto it = owned.find(id);
      if (it == owned.end()) continue;
      out.push_back(std::move(it->second));
      owned.erase(it);
    }
    finished.clear();
    return out;
  }
};

namespace {

void join_all(std::vector<std::thread>& list) {
  for (auto& t : list)
    if (t.joinable()) t.join();
}

// Joins the ended threads taken out under the lock once the lock is released.
struct ScopeJoin {
  std::vector<std::thread>& list;
  ~ScopeJoin() { join_all(list); }
};

}  // namespace

BlockingPool::BlockingPool(size_t max_threads, std::chrono::milliseconds keep_alive,
                           std::chrono::milliseconds join_deadline)
    : shared_(std::make_shared<Shared>()), join_deadline_(join_deadline) {
  shared_->max_threads = max_threads;
  shared_->keep_alive = keep_alive;
}

BlockingPool::~BlockingPool() {
  Shared& s = *shared_;
  std::vector<std::thread> done;
  {
    std::unique_lock lock(s.lock);
    s.stopping = true;
    s.queue.clear();
    s.wake.notify_all();
    s.ended.wait_for(lock, join_deadline_, [&] { return s.threads == 0; });
    done = s.take_finished();
    // Past the deadline: those still running keep what they need and end on their own.
    for (auto& [id, t] : s.owned) t.detach();
    s.owned.clear();
  }
  join_all(done);
}

void BlockingPool::spawn(std::function<void()> job) {
  Shared& s = *shared_;
  std::vector<std::thread> done;
  ScopeJoin join_after{done};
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
      // The thread waits for the lock before it runs anything.
      std::thread t([sp = shared_] { worker(sp); });
      const auto id = t.get_id();
      s.owned.emplace(id, std::move(t));
    } catch (...) {
      // No thread to be had now; the job waits for a running one.
      --s.threads;
    }
  }
  done = s.take_finished();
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
  s.finished.push_back(std::this_thread::get_id());
  s.ended.notify_all();
}

}  // namespace quarvel
