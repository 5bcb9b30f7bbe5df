/*
 * Maps state bytes to names and records a capture's failure, the text under a mutex and the state
 * in an atomic.
 */
#include "device/capture_session.h"

namespace quarvel {

CaptureState capture_state_from_byte(uint8_t b) {
  // The enum's values run from 0 to 7 without gaps, so one bound covers the cast; a new state must
  // raise the 8 here and in capture_state_running().
  return b >= 8 ? CaptureState::error : static_cast<CaptureState>(b);
}

std::string_view capture_state_name(CaptureState s) {
  switch (s) {
    case CaptureState::configuring: return "configuring";
    case CaptureState::purging: return "purging";
    case CaptureState::pretrigger: return "pretrigger";
    case CaptureState::waiting_trigger: return "waiting_trigger";
    case CaptureState::sampling: return "sampling";
    case CaptureState::done: return "done";
    case CaptureState::error: return "error";
    case CaptureState::preparing: return "preparing";
  }
  return "error";
}

void CaptureStatus::fail(std::string text) {
  {
    std::lock_guard g(lock_);
    error_ = std::move(text);
  }
  // This release store pairs with the acquire load in state_byte(), so a thread that reads 6 there
  // also sees the text.
  set_state(CaptureState::error);
}

std::optional<std::string> CaptureStatus::error() const {
  std::lock_guard g(lock_);
  return error_;
}

}  // namespace quarvel
