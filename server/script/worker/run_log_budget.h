// What one decoder run may write to the server log (its file and standard
// error): a rate, with a burst, and a total. A script that logs in a loop
// would otherwise fill the disk; past the budget its lines reach only the
// workspace's event log (which keeps its own bound), and the run's end says
// in one line how many were left out.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quarvel::script {

class RunLogBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr double kLinesPerSecond = 100;
  static constexpr double kBurstLines = 1000;
  static constexpr uint64_t kMaxLines = 10000;
  static constexpr uint64_t kMaxBytes = uint64_t{4} << 20;

  explicit RunLogBudget(Clock::time_point now = Clock::now()) : refilled_(now) {}

  // True when a line of `bytes` may go to the server log; false counts it.
  bool take(size_t bytes, Clock::time_point now = Clock::now()) {
    const double elapsed = std::chrono::duration<double>(now - refilled_).count();
    if (elapsed > 0) {
      tokens_ = std::min(kBurstLines, tokens_ + elapsed * kLinesPerSecond);
      refilled_ = now;
    }
    if (tokens_ < 1 || lines_ >= kMaxLines || bytes_ + bytes > kMaxBytes) {
      ++dropped_;
      return false;
    }
    tokens_ -= 1;
    ++lines_;
    bytes_ += bytes;
    return true;
  }

  // The line that tells the lines left out since the last call, or empty.
  std::string take_dropped_note() {
    if (dropped_ == 0) return {};
    const uint64_t n = std::exchange(dropped_, 0);
    return fmt::format(
        "[warn] {} line(s) of this run were left out of the server log: a run may write {} lines a second to it, "
        "and {} lines or {} MiB in all",
        n, static_cast<int>(kLinesPerSecond), kMaxLines, kMaxBytes >> 20);
  }

 private:
  double tokens_ = kBurstLines;
  Clock::time_point refilled_;
  uint64_t lines_ = 0;
  uint64_t bytes_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace quarvel::script
