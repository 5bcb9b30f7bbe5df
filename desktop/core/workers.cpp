/*
 * Runs each job on its own thread; threads whose job has ended are collected on the next run, the
 * rest when stopping.
 */
#include "desktop/core/workers.h"

namespace quarvel::desktop {

bool Workers::run(std::function<void(std::stop_token)> job) {
  std::list<std::unique_ptr<Job>> finished;
  {
    std::lock_guard lock(m_);
    if (stopping_) return false;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      auto next = std::next(it);
      if ((*it)->done.load()) finished.splice(finished.end(), jobs_, it);
      it = next;
    }
    auto j = std::make_unique<Job>();
    Job* raw = j.get();
    // The raw pointer stays valid: jobs live on the heap, and a Job's thread member is destroyed,
    // hence joined, before its flag.
    j->thread = std::jthread([raw, job = std::move(job)](std::stop_token stop) {
      job(stop);
      raw->done.store(true);
    });
    jobs_.push_back(std::move(j));
  }
  // Joined outside the lock; these have ended already.
  finished.clear();
  return true;
}

void Workers::stop_and_join() {
  std::list<std::unique_ptr<Job>> all;
  {
    std::lock_guard lock(m_);
    stopping_ = true;
    all.swap(jobs_);
  }
  // Every job is asked before any is joined, so they wind down together.
  for (auto& j : all) j->thread.request_stop();
  all.clear();
}

}  // namespace quarvel::desktop
