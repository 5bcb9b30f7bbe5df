/*
 * Delivers each text through one ring shared by the whole channel. A receiver holds only a
 * position in the running sequence, so reading removes nothing and texts leave the ring only by
 * overflow. One mutex guards the ring, the receiver count and the receivers' positions.
 */
#include "app/server_events.h"

namespace quarvel::app {

std::shared_ptr<ServerEventChannel> ServerEventChannel::create(size_t capacity) {
  return std::shared_ptr<ServerEventChannel>(new ServerEventChannel(capacity == 0 ? 1 : capacity));
}

void ServerEventChannel::send(std::string text) {
  std::lock_guard lock(lock_);
  if (receivers_ == 0) return;
  ring_.push_back(std::move(text));
  if (ring_.size() > capacity_) {
    ring_.pop_front();
    ++first_;
  }
}

std::unique_ptr<ServerEventReceiver> ServerEventChannel::subscribe() {
  std::lock_guard lock(lock_);
  ++receivers_;
  // Starting past the newest text hides what is still queued for earlier receivers.
  return std::unique_ptr<ServerEventReceiver>(new ServerEventReceiver(shared_from_this(), first_ + ring_.size()));
}

size_t ServerEventChannel::receiver_count() const {
  std::lock_guard lock(lock_);
  return receivers_;
}

ServerEventReceiver::ServerEventReceiver(std::shared_ptr<ServerEventChannel> channel, uint64_t next)
    : channel_(std::move(channel)), next_(next) {}

ServerEventReceiver::~ServerEventReceiver() {
  std::lock_guard lock(channel_->lock_);
  --channel_->receivers_;
}

ServerEventReceiver::Received ServerEventReceiver::try_recv() {
  ServerEventChannel& c = *channel_;
  std::lock_guard lock(c.lock_);
  // If five texts went through capacity 3, first_ is 2: a receiver at 0 gets Lagged{2}, then
  // resumes there.
  if (next_ < c.first_) {
    uint64_t missed = c.first_ - next_;
    next_ = c.first_;
    return Lagged{missed};
  }
  uint64_t end = c.first_ + c.ring_.size();
  if (next_ >= end) return Empty{};
  return c.ring_[static_cast<size_t>(next_++ - c.first_)];
}

}  // namespace quarvel::app
