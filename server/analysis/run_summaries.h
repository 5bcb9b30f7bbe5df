// Makes the run summaries of a capture's stores in the background: as runs
// seal while a capture grows, and once after a capture is put in place (a
// loaded file, a duplicate, an applied overlay). A measurement then finds
// all but the newest runs summarised. One filler at a time, on a thread of
// the owner's gate, with one helper thread per busy pass; it never runs on
// a capture's writer thread and holds no lock while it works.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/gate.h"
#include "device/capture_session.h"

namespace quarvel {

class RunSummaries {
 public:
  static constexpr std::chrono::milliseconds kPoll{20};  // while a capture runs and nothing new sealed

  RunSummaries();
  // The session the filler works on, asked again at each pass; none once
  // its owner is gone.
  using SessionSource = std::function<std::optional<CaptureSession>()>;

  // A session was put in place or a capture started: a filler looks at the
  // source again, and one is started on `gate` when none runs.
  void kick(Gate& gate, SessionSource source);

  struct State;  // shared with the filler, which may outlive the workspace

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarvel
