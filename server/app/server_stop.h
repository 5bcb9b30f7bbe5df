// How the server stops in order, whatever asks it to (a signal, the
// shutdown request): the accept loop is woken, then every connection is
// told it is going away and is waited for, then the work is joined.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace quarvel::app {

class ServerStop {
 public:
  // The listening socket whose blocking accept a stop wakes.
  void watch_acceptor(int fd) { acceptor_fd_.store(fd); }
  // True for the first request only; it wakes the accept loop.
  bool request();
  bool requested() const { return requested_.load(); }

  using Closer = std::function<void()>;
  // A live connection and how it is told to close (a post to its own strand;
  // it must not block). Already stopping: the closer runs at once.
  uint64_t join(Closer closer);
  void leave(uint64_t ticket);
  // Tells every live connection to close and waits until all have left, at
  // most `deadline`; true when all have.
  bool close_connections(std::chrono::milliseconds deadline);

 private:
  std::atomic<bool> requested_{false};
  std::atomic<int> acceptor_fd_{-1};
  std::mutex lock_;
  std::condition_variable left_;
  bool closing_ = false;
  uint64_t next_ = 1;
  std::map<uint64_t, Closer> live_;
};

}  // namespace quarvel::app
