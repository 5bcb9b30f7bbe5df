// The capture life cycle's front: start, stop, refusals, state and the
// capture description.
#include <fmt/format.h>

#include "core/catching.h"
#include "core/log.h"
#include "core/scope_exit.h"
#include "workspace/capture_worker.h"
#include "runtime/runtime_handle.h"
#include "workspace/workspace.h"
#include "workspace/ws_messages.h"

namespace quarvel {

void Workspace::refuse_capture(std::string_view reason, CaptureSubject subject) {
  send(capture_refused_message(reason, subject));
  log(fmt::format("capture refused: {}", reason));
}

// Claims the start with begin_start, announces "preparing" and hands the job to a blocking thread.
// The claim must be given up on each path where the job does not run: by the scope guard if the
// hand-over fails, or by the refusal callback if the gate turns the job away.
void Workspace::start_capture(std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                              const CaptureRequest& request) {
  // Checked before begin_start, so this refusal leaves no claimed start to undo.
  const bool file = device_.with([](const WorkspaceDevice& d) { return is_file_device(d); });
  if (file)
    return refuse_capture(
        "This workspace was opened from a file and has no device attached. Connect the device it was captured on, or "
        "open a new workspace.",
        CaptureSubject::device);
  switch (capture_.begin_start()) {
    case CaptureController::Begin::accepted: break;
    case CaptureController::Begin::device_updating:
      return refuse_capture("The device is being updated. It has to finish and restart before it can capture again.",
                            CaptureSubject::device);
    case CaptureController::Begin::device_starting:
      return refuse_capture("The device is still starting up. Wait for it to be ready, then start the capture again.",
                            CaptureSubject::device);
    case CaptureController::Begin::under_way:  // the start under way reports for both
    case CaptureController::Begin::closed: return;
  }
  bool handed_over = false;
  {
    // Until the job owns it, the start is abandoned on every way out.
    ScopeExit lower([&] {
      if (!handed_over) capture_.abandon();
    });
    // Sent while the guard is in place, so a throw from here on still abandons the start.
    send(state_message("preparing", 0, data_gen()));
    run_guarded("capture start", [&] {
      // The settings are captured by value because the job can run after this call has returned,
      // when the reference to the request may no longer be valid.
      handed_over = run_blocking(
          "capture start",
          [samples, sample_rate, request](Workspace& ws, const Gate::Pass&) {
            capture_job(ws.shared_from_this(), samples, sample_rate, request);
          },
          [](Workspace& ws) {
            // The hand-over had succeeded by then, so the scope guard did not abandon the start
            // and this callback has to.
            ws.abandon_capture_start();
            ws.broadcast_state();
          });
      if (!handed_over) log_info("capture start: failed to spawn thread");
    });
  }
  // Placed after the guard's scope, so the state is read once the start has been abandoned.
  if (!handed_over) broadcast_state();
}

void Workspace::log_stop(uint8_t was) {
  log(fmt::format("capture stop [{}] requested (was {})", device_key(), capture_state_name(was)));
}

void Workspace::commit_capture(CaptureSession session, bool new_data, CaptureGeometry geometry,
                               CaptureRequest settings) {
  // The configuration is stored from inside the controller's commit. The callback moves the
  // settings away, so it is good for one call.
  const auto stopped = capture_.commit(std::move(session), new_data, [&] { config_.commit(geometry, std::move(settings)); });
  if (stopped) log_stop(stopped->state);
  summaries_.kick(*this);
}

void Workspace::stop_capture() {
  if (auto stopped = capture_.stop()) log_stop(stopped->state);
}

void Workspace::close() {
  stop_work();
  announce_closed();
}

void Workspace::stop_work() {
  if (auto stopped = capture_.close()) log_stop(stopped->state);
  device_stop_.request_stop();
  gate_.begin_close();
}

// The body holds a weak reference, so a waiting job does not keep the workspace alive. True means
// that the work was handed over, not that fn will run: without a gate pass the refused callback
// runs instead, and if the workspace is gone neither does.
bool Workspace::run_blocking(std::string_view name, std::function<void(Workspace&, const Gate::Pass&)> fn,
                             std::function<void(Workspace&)> refused) {
  auto body = [weak = weak_from_this(), fn = std::move(fn), refused = std::move(refused)] {
    const WorkspaceRef ws = weak.lock();
    if (!ws) return;
    // Left before the handle goes, which may be the last one.
    const std::optional<Gate::Pass> pass = ws->gate_.enter();
    if (pass) fn(*ws, *pass);
    else if (refused) refused(*ws);
  };
  const RuntimeHandle* rt = env_->runtime_handle();
  // Handing the body to the runtime counts as success; only the gate's own spawn can make this
  // return false.
  if (rt && rt->spawn_blocking) {
    rt->spawn_blocking(std::move(body));
    return true;
  }
  return gate_.spawn(name, [body = std::move(body)](const Gate::Pass&) { body(); });
}

void Workspace::broadcast_state() {
  auto [state, last] = capture_state();
  send(state_message(state, last, data_gen()));
}

std::string Workspace::capture_config_message() const {
  CaptureConfigFields f;
  const auto geo = capture_geometry();
  f.sample_rate = geo.sample_rate;
  f.requested_samples = geo.requested_samples;
  f.request = config_.request();
  f.trigger_count = config_.trigger_count();
  f.edited_channels = config_.edited_channels();
  // Qualified because the member of the same name would otherwise hide the free function that
  // builds the text.
  return quarvel::capture_config_message(f);
}

std::string Workspace::file_state_message() const {
  return file_.message();
}

void Workspace::mark_dirty() {
  // Sent only when the mark returns true, so an edit does not by itself mean a message.
  if (file_.mark_dirty()) send(file_state_message());
}

}  // namespace quarvel
