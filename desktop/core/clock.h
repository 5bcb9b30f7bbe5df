// Time as the supervisor sees it; tests put their own in its place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quarvel::desktop {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Milliseconds since 1970-01-01 UTC, for crash record names.
  virtual int64_t unix_ms() = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  int64_t unix_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  TimePoint now() override {
    std::lock_guard lock(m_);
    return now_;
  }
  int64_t unix_ms() override {
    std::lock_guard lock(m_);
    return 1'700'000'000'000 + std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch()).count();
  }
  void advance(std::chrono::steady_clock::duration d) {
    std::lock_guard lock(m_);
    now_ += d;
  }

 private:
  std::mutex m_;
  TimePoint now_{std::chrono::seconds(1000)};
};

}  // namespace quarvel::desktop
