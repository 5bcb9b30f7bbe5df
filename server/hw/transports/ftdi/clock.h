// Time as the device links see it: a monotonic now and a blocking wait.
// Tests give a clock of their own so waits of seconds take none.
#pragma once

#include <chrono>

namespace quarvel::hw {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;

  // The steady clock and a real sleep.
  static Clock& system();
};

}  // namespace quarvel::hw
