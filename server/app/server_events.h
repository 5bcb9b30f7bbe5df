// The server-wide event channel: every message that concerns all clients is
// one JSON text sent here, and each connection subscribes a receiver of its
// own. A send reaches the receivers that exist at that moment and never
// waits; without receivers the text is dropped. A receiver that falls more
// than `capacity` texts behind loses the oldest and learns how many.
//
// Stand-in: this small mutex-and-deque channel serves until the broadcast
// channel of server/core/ is merged; the server state then holds that one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace quarvel::app {

inline constexpr size_t kServerEventCapacity = 64;

class ServerEventChannel;

class ServerEventReceiver {
 public:
  struct Empty {};
  struct Lagged {
    uint64_t missed;
  };
  using Received = std::variant<std::string, Lagged, Empty>;

  ~ServerEventReceiver();
  ServerEventReceiver(const ServerEventReceiver&) = delete;
  ServerEventReceiver& operator=(const ServerEventReceiver&) = delete;

  // The next text, or how many were lost before it, or nothing yet.
  Received try_recv();

 private:
  friend class ServerEventChannel;
  ServerEventReceiver(std::shared_ptr<ServerEventChannel> channel, uint64_t next);
  std::shared_ptr<ServerEventChannel> channel_;
  uint64_t next_;
};

class ServerEventChannel : public std::enable_shared_from_this<ServerEventChannel> {
 public:
  static std::shared_ptr<ServerEventChannel> create(size_t capacity = kServerEventCapacity);

  void send(std::string text);
  std::unique_ptr<ServerEventReceiver> subscribe();
  size_t receiver_count() const;

 private:
  friend class ServerEventReceiver;
  explicit ServerEventChannel(size_t capacity) : capacity_(capacity) {}

  const size_t capacity_;
  mutable std::mutex lock_;
  std::deque<std::string> ring_;  // ring_[0] carries sequence number first_
  uint64_t first_ = 0;
  size_t receivers_ = 0;
};

}  // namespace quarvel::app
