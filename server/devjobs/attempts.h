// The retry policy every device job shares: a few attempts with a pause
// between them, because a device that restarts or is briefly held by
// another program often answers a moment later.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quarvel::devjobs {

struct Pacing {
  int attempts = 4;
  std::chrono::milliseconds pause{250};
  // None: the calling thread sleeps. Tests count the pauses instead.
  std::function<void(std::chrono::milliseconds)> sleep;

  void wait() const;
};

// What one attempt gives: done, failed with a text worth trying again,
// or failed for good (no further attempt).
enum class AttemptEnd { done, retry, final };

// Runs `attempt` up to `pacing.attempts` times, pausing between failures;
// the attempt keeps its own result and last error. The end of the last
// attempt made.
AttemptEnd with_attempts(const Pacing& pacing, const std::function<AttemptEnd()>& attempt);

}  // namespace quarvel::devjobs
