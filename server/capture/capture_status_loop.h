// The task that follows one running capture and tells the workspace's
// clients about it, polling the session's status every 66 ms.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/gate.h"
#include "device/capture_session.h"

namespace quarvel {

class Workspace;

class CaptureStatusLoop {
 public:
  static constexpr std::chrono::milliseconds kPeriod{66};

  // Follows the session whose status is `own`; registers with the workspace
  // as a running loop until it is destroyed.
  CaptureStatusLoop(std::shared_ptr<Workspace> ws, bool expects_trigger, std::shared_ptr<CaptureStatus> own);
  ~CaptureStatusLoop();
  CaptureStatusLoop(const CaptureStatusLoop&) = delete;
  CaptureStatusLoop& operator=(const CaptureStatusLoop&) = delete;

  void start();  // the start messages
  bool tick();   // one tick; false when the task has ended

 private:
  void end_of_capture(CaptureState state, int64_t last_sample);

  std::shared_ptr<Workspace> ws_;
  // Holds the workspace's gate open while the loop follows the capture (none
  // when it was already stopping: the stopped capture is still followed to
  // its end).
  std::optional<Gate::Pass> pass_;
  const bool expects_trigger_;
  std::shared_ptr<CaptureStatus> own_;
  CaptureState last_state_ = CaptureState::configuring;
  bool last_pattern_running_ = false;
  std::optional<int64_t> trigger_memory_;
  std::optional<int64_t> pretrig_memory_;
};

// Starts the loop for the workspace's current session (the one whose status
// is `own`) and lets it run on its own.
void spawn_capture_status_loop(const std::shared_ptr<Workspace>& ws, bool expects_trigger,
                               std::shared_ptr<CaptureStatus> own);

}  // namespace quarvel
