/*
 * Calls an attempt until it ends as something other than retry or the attempts run out, with a
 * pause between attempts but none after the last.
 */
#include "devjobs/attempts.h"

#include <thread>

namespace quarvel::devjobs {

void Pacing::wait() const {
  if (sleep) sleep(pause);
  else std::this_thread::sleep_for(pause);
}

AttemptEnd with_attempts(const Pacing& pacing, const std::function<AttemptEnd()>& attempt) {
  // With zero attempts the loop is skipped and the answer is retry.
  AttemptEnd end = AttemptEnd::retry;
  for (int n = 1; n <= pacing.attempts; ++n) {
    end = attempt();
    if (end != AttemptEnd::retry) return end;
    if (n < pacing.attempts) pacing.wait();
  }
  return end;
}

}  // namespace quarvel::devjobs
