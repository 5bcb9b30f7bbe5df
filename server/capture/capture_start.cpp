// The start of a capture: refusals, then the capture job on the blocking pool.
#include "capture/capture.h"

#include "capture/capture_worker.h"
#include "core/catching.h"
#include "core/log.h"
#include "core/scope_exit.h"
#include "workspace/workspace_facts.h"
#include "workspace/ws_messages.h"

namespace quarvel::capture {

void start(Workspace& ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
           const CaptureRequest& request) {
  // Tested before begin_start, so a workspace opened from a file is refused without its capture
  // phase changing.
  if (file_origin(ws))
    return ws.refuse_capture(
        "This workspace was opened from a file and has no device attached. Connect the device it was captured on, or "
        "open a new workspace.",
        CaptureSubject::device);
  // An accepted begin claims the start: until the job finishes with it or abandon gives it back,
  // another start gets under_way and returns without a message.
  switch (ws.capture().begin_start()) {
    case CaptureController::Begin::accepted: break;
    case CaptureController::Begin::device_updating:
      return ws.refuse_capture("The device is being updated. It has to finish and restart before it can capture again.",
                            CaptureSubject::device);
    case CaptureController::Begin::device_starting:
      return ws.refuse_capture("The device is still starting up. Wait for it to be ready, then start the capture again.",
                            CaptureSubject::device);
    case CaptureController::Begin::under_way:  // the start under way reports for both
    case CaptureController::Begin::closed: return;
  }
  // Stays false when run_blocking returns false and also when it throws, because run_guarded
  // catches the exception before the assignment happens.
  bool handed_over = false;
  {
    // Until the job owns it, the start is abandoned on every way out.
    ScopeExit lower([&] {
      if (!handed_over) ws.capture().abandon();
    });
    // Sent before the job is handed over, so that "preparing" comes ahead of whatever the job
    // itself sends.
    ws.send(state_message("preparing", 0, ws.capture().data_gen()));
    run_guarded("capture start", [&] {
      handed_over = ws.run_blocking(
          "capture start",
          [samples, sample_rate, request](Workspace& w, const Gate::Pass&) {
            capture_job(w.shared_from_this(), samples, sample_rate, request);
          },
          [](Workspace& w) {
            // Abandon comes first, so the state broadcast next no longer shows this start as under
            // way.
            w.capture().abandon();
            w.broadcast_state();
          });
      if (!handed_over) log_info("capture start: failed to spawn thread");
    });
  }
  // Placed after the block so that the guard has already abandoned the start; a workspace that has
  // not captured then announces idle.
  if (!handed_over) ws.broadcast_state();
}

}  // namespace quarvel::capture
