// An unbounded channel with one sending and one receiving end, each closing
// its side when dropped: the receiver sees the channel closed once the
// sender is gone and every queued item is taken; a send to a dropped
// receiver fails. Sending never blocks. (oneTBB's queues have neither a
// close nor a timed receive, which the parse lanes need.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarvel::hw {

namespace lane_detail {

template <class T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  bool sender_gone = false;
  bool receiver_gone = false;
};

}  // namespace lane_detail

template <class T>
class LaneSender {
 public:
  explicit LaneSender(std::shared_ptr<lane_detail::Shared<T>> s) : s_(std::move(s)) {}
  LaneSender(LaneSender&&) noexcept = default;
  LaneSender& operator=(LaneSender&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~LaneSender() { close(); }

  // False (and the item dropped) once the receiver is gone.
  bool send(T item) {
    if (!s_) return false;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->receiver_gone) return false;
      s_->items.push_back(std::move(item));
    }
    s_->ready.notify_one();
    return true;
  }

  void close() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->sender_gone = true;
    }
    s_->ready.notify_all();
    s_.reset();
  }

 private:
  std::shared_ptr<lane_detail::Shared<T>> s_;
};

template <class T>
class LaneReceiver {
 public:
  explicit LaneReceiver(std::shared_ptr<lane_detail::Shared<T>> s) : s_(std::move(s)) {}
  LaneReceiver(LaneReceiver&&) noexcept = default;
  LaneReceiver& operator=(LaneReceiver&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~LaneReceiver() { close(); }

  // The next item; none once the sender is gone and nothing is queued.
  std::optional<T> recv() {
    if (!s_) return std::nullopt;
    std::unique_lock lock(s_->mutex);
    s_->ready.wait(lock, [&] { return !s_->items.empty() || s_->sender_gone; });
    return take(lock);
  }

  // The same, waiting at most `timeout`; none on time-out too (closed()
  // tells the two apart).
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    if (!s_) return std::nullopt;
    std::unique_lock lock(s_->mutex);
    s_->ready.wait_for(lock, timeout, [&] { return !s_->items.empty() || s_->sender_gone; });
    return take(lock);
  }

  bool closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    return s_->sender_gone && s_->items.empty();
  }

  void close() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->receiver_gone = true;
      s_->items.clear();
    }
    s_.reset();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (s_->items.empty()) return std::nullopt;
    std::optional<T> out(std::move(s_->items.front()));
    s_->items.pop_front();
    return out;
  }
  std::shared_ptr<lane_detail::Shared<T>> s_;
};

template <class T>
std::pair<LaneSender<T>, LaneReceiver<T>> lane_channel() {
  auto s = std::make_shared<lane_detail::Shared<T>>();
  return {LaneSender<T>(s), LaneReceiver<T>(s)};
}

}  // namespace quarvel::hw
