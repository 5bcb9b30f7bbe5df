// The progress of one long file operation ("save", "load", "export",
// "overlay") as `io_progress` messages to the workspace's clients: at most
// one per 100 ms, the first and the last never held back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace quarvel {

class Workspace;

class IoProgress {
 public:
  using Send = std::function<void(std::string)>;
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{100};

  // Sends 0 of `total` (at least 1) at once.
  IoProgress(Send send, const char* op, uint32_t total);
  IoProgress(Workspace& ws, const char* op, uint32_t total);

  void set(uint32_t n);
  void step();
  void send() const;

  uint32_t done() const { return done_; }
  uint32_t total() const { return total_; }

 private:
  void throttled(bool final_state);

  Send send_;
  const char* op_;
  uint32_t done_ = 0;
  uint32_t total_;
  Clock::time_point last_sent_;
};

}  // namespace quarvel
