/*
 * Runs page queries in one lane per kind. submit() starts a query or parks it in the lane;
 * finished() stores the answer, wakes the connection through the hook and starts the parked query,
 * and the connection fetches answers with take(). One mutex guards all lanes, the answers and the
 * hook.
 */
#include "session/page_lanes.h"

#include <utility>

namespace quarvel::session {

std::optional<std::string> PageLanes::submit(PageKind kind, PageQuery query) {
  std::unique_lock lock(mutex_);
  if (closed_) return std::nullopt;
  Lane& lane = lanes_[static_cast<size_t>(kind)];
  if (!lane.running) {
    lane.running = true;
    // start() must run unlocked: a refused job calls finished() at once, which locks the same
    // mutex.
    lock.unlock();
    start(kind, std::move(query));
    return std::nullopt;
  }
  std::optional<std::string> superseded;
  if (lane.waiting) {
    superseded = std::move(lane.waiting->empty);
    ++superseded_;
  }
  lane.waiting = std::move(query);
  return superseded;
}

void PageLanes::start(PageKind kind, PageQuery query) {
  // Both callbacks hold `self`, so the lanes outlive a job that ends after the connection let go
  // of them.
  auto self = shared_from_this();
  auto run = std::move(query.run);
  const std::string empty = query.empty;
  const bool started = spawn_(
      query.name, [self, kind, run = std::move(run)] { self->finished(kind, run()); },
      [self, kind, empty] { self->finished(kind, empty); });
  // Refused (the server is stopping): the request still gets its answer.
  if (!started) finished(kind, std::move(query.empty));
}

void PageLanes::finished(PageKind kind, std::string text) {
  std::optional<PageQuery> next;
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    Lane& lane = lanes_[static_cast<size_t>(kind)];
    if (!closed_) {
      ready_.push_back(std::move(text));
      hook = hook_;
    }
    // `running` stays true while the next query takes over, so a submit() in between queues and
    // wait_idle() keeps waiting.
    if (lane.waiting && !closed_) {
      next = std::move(lane.waiting);
      lane.waiting.reset();
    } else {
      lane.waiting.reset();
      lane.running = false;
    }
  }
  idle_.notify_all();
  // Called without the lock, so the hook may call take().
  if (hook) hook();
  if (next) start(kind, std::move(*next));
}

std::optional<std::string> PageLanes::take() {
  std::lock_guard lock(mutex_);
  if (ready_.empty()) return std::nullopt;
  std::string text = std::move(ready_.front());
  ready_.pop_front();
  return text;
}

void PageLanes::on_ready(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void PageLanes::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    hook_ = nullptr;
    ready_.clear();
    // `running` is left alone; finished() clears it when the job ends.
    for (Lane& lane : lanes_) lane.waiting.reset();
  }
  idle_.notify_all();
}

void PageLanes::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] {
    for (const Lane& lane : lanes_)
      if (lane.running) return false;
    return true;
  });
}

uint64_t PageLanes::superseded() const {
  std::lock_guard lock(mutex_);
  return superseded_;
}

}  // namespace quarvel::session
