// The firmware update of a workspace's device: the refusals, the device
// registry entry that keeps the device listed while it restarts, the
// progress reports thinned for the clients, the update's own cancel flag,
// and one `firmware_done` to every client at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "devjobs/job_book.h"
#include "workspace/workspace.h"

namespace quarvel::devjobs {

inline constexpr std::string_view kCapturingUpdateText =
    "The device is capturing. Its firmware can only be updated once the capture has finished.";
inline constexpr std::string_view kUpdateRunningText = "an update of this device is already running.";
inline constexpr std::string_view kUpdatePanickedText = "the firmware update panicked; see the server output";
inline constexpr std::string_view kCancelledText = "cancelled";

// Lets a progress report through at most every 100 ms; the last one
// (done >= total) always. Safe to call from any thread.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{100};

  // The first report after `start` always goes out.
  explicit ProgressThrottle(Clock::time_point start) : last_(start - kInterval) {}
  bool admit(uint64_t done, uint64_t total, Clock::time_point now);

 private:
  std::mutex lock_;
  Clock::time_point last_;
};

struct UpdateClock {
  std::function<ProgressThrottle::Clock::time_point()> now = [] { return ProgressThrottle::Clock::now(); };
};

// Routes a cancel_io: to the file jobs and export when one runs (an update
// going on at the same time is not theirs to stop), else to the running
// update. Never remembered for an update that starts later.
void cancel_io(Workspace& ws);

// Runs the update and broadcasts its outcome. The caller has claimed it
// (JobBook::claim_update, which gave `cancel`) and ends it afterwards. `stop`: the server is
// stopping, which cancels like cancel_io does.
void update_firmware(Workspace& ws, bool force, const CancelFlag& cancel, const std::stop_token& stop = {},
                     const UpdateClock& clock = {});

// `firmware_done` with the error (none: success).
std::string firmware_done_message(std::optional<std::string> error);

}  // namespace quarvel::devjobs
