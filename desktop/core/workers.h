// Threads for commands that take long (downloads, installs). Each job gets a
// stop token; stopping asks every job to end and joins them all.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quarvel::desktop {

class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { stop_and_join(); }

  // False once stopping has begun: the job is not run.
  bool run(std::function<void(std::stop_token)> job);
  void stop_and_join();

 private:
  struct Job {
    std::atomic<bool> done{false};
    std::jthread thread;
  };
  std::mutex m_;
  bool stopping_ = false;
  std::list<std::unique_ptr<Job>> jobs_;
};

}  // namespace quarvel::desktop
