// What the controller link's receive thread shares with the link's callers:
// the latest status, the last output-ready bitmap, one pending answer per
// code, and the counters callers compare to recognise fresh data. One mutex
// guards it all; every change wakes all waiters.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hw/osprey/status_frame.h"

namespace quarvel::hw::osprey {

using Bytes = std::vector<uint8_t>;

struct OutputBitmap {
  std::optional<uint8_t> last;
  uint64_t count = 0;
};

class LinkShared {
 public:
  // The receive thread's filing of one good frame.
  void on_frame(uint8_t code, std::span<const uint8_t> payload);
  // The receive thread ended: waits end at once from now on.
  void close();

  void drop_pending(uint8_t code);
  std::optional<Bytes> take_pending(uint8_t code);
  // The code's answer as soon as it is there; none after the deadline or once closed.
  std::optional<Bytes> wait_pending(uint8_t code, std::chrono::steady_clock::time_point deadline);

  std::optional<OspreyStatus> latest_status() const;
  uint64_t status_count() const;
  std::optional<std::pair<uint64_t, OspreyStatus>> status_since(uint64_t count) const;
  std::optional<std::pair<uint64_t, OspreyStatus>> wait_status_after(uint64_t count,
                                                                     std::chrono::steady_clock::time_point deadline);
  OutputBitmap bitmap() const;
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t change_count_ = 0;
  std::optional<OspreyStatus> latest_status_;
  std::optional<uint8_t> last_bitmap_;
  std::unordered_map<uint8_t, Bytes> pending_;
  uint64_t status_count_ = 0;
  uint64_t bitmap_count_ = 0;
  bool closed_ = false;
};

}  // namespace quarvel::hw::osprey
