// A mutex with a place in the lock order. Builds with assertions check on
// every lock that the thread holds no lock of the same or a later place,
// and abort naming both, so a wrong order fails the test that takes it
// rather than deadlocking now and then.
#pragma once

#include <cstdint>
#include <mutex>

namespace quarvel {

// Places used by the workspace, outermost first.
namespace lock_rank {
inline constexpr uint16_t capture = 10;        // the capture life cycle
inline constexpr uint16_t capture_setup = 20;  // geometry and settings, taken inside the capture lock
inline constexpr uint16_t part = 30;           // every other part: never two at once
inline constexpr uint16_t event_log = 90;      // may be taken under any of them
}  // namespace lock_rank

class RankedMutex {
 public:
  RankedMutex(uint16_t rank, const char* name) : rank_(rank), name_(name) {}
  RankedMutex(const RankedMutex&) = delete;
  RankedMutex& operator=(const RankedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  uint16_t rank() const { return rank_; }
  const char* name() const { return name_; }

 private:
  std::mutex m_;
  const uint16_t rank_;
  const char* const name_;
};

}  // namespace quarvel
