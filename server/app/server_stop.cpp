/*
 * Carries out a stop in two steps: `request` marks it and wakes the accept loop, then
 * `close_connections` runs the closers of the registered connections and waits for them to leave.
 */
#include "app/server_stop.h"

#include <sys/socket.h>

#include <vector>

namespace quarvel::app {

bool ServerStop::request() {
  if (requested_.exchange(true)) return false;
  const int fd = acceptor_fd_.load();
  // The descriptor is -1 until an acceptor is watched.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // wakes the blocking accept
  return true;
}

uint64_t ServerStop::join(Closer closer) {
  std::unique_lock g(lock_);
  const uint64_t ticket = next_++;
  if (closing_) {
    g.unlock();
    closer();
    g.lock();
  }
  live_.emplace(ticket, std::move(closer));
  return ticket;
}

void ServerStop::leave(uint64_t ticket) {
  {
    std::lock_guard g(lock_);
    live_.erase(ticket);
  }
  left_.notify_all();
}

bool ServerStop::close_connections(std::chrono::milliseconds deadline) {
  std::vector<Closer> closers;
  {
    std::lock_guard g(lock_);
    closing_ = true;
    for (const auto& [ticket, closer] : live_) closers.push_back(closer);
  }
  // Run on copies without the lock, since a closer may call `leave`, which takes it.
  for (const Closer& c : closers) c();
  std::unique_lock g(lock_);
  return left_.wait_for(g, deadline, [&] { return live_.empty(); });
}

}  // namespace quarvel::app
