/*
 * Hands out one process-wide clock object, built on the first call, whose waits block the calling
 * thread.
 */
#include "hw/transports/ftdi/clock.h"

#include <thread>

namespace quarvel::hw {
namespace {

class SystemClock final : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& Clock::system() {
  static SystemClock c;
  return c;
}

}  // namespace quarvel::hw
