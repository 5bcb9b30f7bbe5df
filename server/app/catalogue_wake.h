// Pokes for the catalogue watcher: every poke wakes one wait; pokes sent
// while it scans make its next wait return at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace quarvel::app {

class CatalogueWake {
 public:
  void poke() {
    {
      std::lock_guard g(m_);
      ++pending_;
    }
    cv_.notify_one();
  }
  // True when woken by a poke; false on the deadline or a stop request.
  bool wait(std::stop_token stop, std::chrono::milliseconds deadline) {
    std::unique_lock l(m_);
    if (!cv_.wait_for(l, stop, deadline, [&] { return pending_ > 0; })) return false;
    --pending_;
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  unsigned pending_ = 0;
};

}  // namespace quarvel::app
