// A clock for tests: time moves only when someone sleeps, or by `tick` at
// every look.
#pragma once

#include "hw/transports/ftdi/clock.h"

namespace quarvel::hw::testing {

class FakeClock final : public Clock {
 public:
  time_point now() override {
    t_ += tick;
    return t_;
  }
  void sleep_for(std::chrono::nanoseconds d) override {
    slept += d;
    t_ += d;
  }
  std::chrono::nanoseconds tick{0};
  std::chrono::nanoseconds slept{0};

 private:
  time_point t_{std::chrono::hours(1)};
};

}  // namespace quarvel::hw::testing
