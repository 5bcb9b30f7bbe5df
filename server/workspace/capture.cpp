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

void Workspace::start_capture(std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                              const CaptureRequest& request) {
  const bool file = device_.with([](const WorkspaceDevice& d) { return is_file_device(d); });
  if (file)
    return refuse_capture(
        "This workspace was opened from a file and has no device attached. Connect the device it was captured on, or "
        "open a new workspace.",
        CaptureSubject::device);
  if (device_updating->load())
    return refuse_capture("The device is being updated. It has to finish and restart before it can capture again.",
                          CaptureSubject::device);
  if (device_starting.load())
    return refuse_capture("The device is still starting up. Wait for it to be ready, then start the capture again.",
                          CaptureSubject::device);
  if (capture_starting.exchange(true)) return;
  // From here on a stop is this start's own: one aimed at an earlier start
  // that ended before it was seen must not stop this capture.
  stop_pending.store(false);
  bool handed_over = false;
  {
    // Until the job owns it, the flag is lowered on every way out.
    ScopeExit lower([&] {
      if (!handed_over) capture_starting.store(false);
    });
    send(state_message("preparing", 0, data_gen->load()));
    run_guarded("capture start", [&] {
      handed_over = spawn_blocking_job(env_->runtime_handle(), [ws = shared_from_this(), samples, sample_rate, request] {
        capture_job(ws, samples, sample_rate, request);
      });
      if (!handed_over) log_info("capture start: failed to spawn thread");
    });
  }
  if (!handed_over) broadcast_state();
}

void Workspace::stop_capture() {
  session_.with([&](std::optional<CaptureSession>& s) {
    if (s && s->running())
      log(fmt::format("capture stop [{}] requested (was {})", device_key(), capture_state_name(s->status->state_byte())));
    if (s) s->stop->store(true);
    // A start under way has not stored its session yet: it stops it itself.
    if ((!s || !s->running()) && capture_starting.load()) stop_pending.store(true);
  });
}

void Workspace::broadcast_state() {
  auto [state, last] = capture_state();
  send(state_message(state, last, data_gen->load()));
}

std::string Workspace::capture_config_message() const {
  CaptureConfigFields f;
  const auto geo = capture_geometry();
  f.sample_rate = geo.sample_rate;
  f.requested_samples = geo.requested_samples;
  f.request = capture_request_.copy();
  f.trigger_count = trigger_count.load();
  f.edited_channels = edited_channels_.copy();
  return quarvel::capture_config_message(f);
}

std::string Workspace::file_state_message() const {
  return quarvel::file_state_message(path_.copy(), dirty.load(), legacy.load());
}

void Workspace::mark_dirty() {
  if (!dirty.exchange(true)) send(file_state_message());
}

void Workspace::status_loop_started() {
  std::lock_guard g(loops_lock_);
  ++loops_active_;
}

void Workspace::status_loop_ended() {
  {
    std::lock_guard g(loops_lock_);
    --loops_active_;
  }
  loops_cv_.notify_all();
}

bool Workspace::status_loops_active() const {
  std::lock_guard g(loops_lock_);
  return loops_active_ > 0;
}

bool Workspace::wait_status_loops(std::chrono::milliseconds timeout) const {
  std::unique_lock g(loops_lock_);
  return loops_cv_.wait_for(g, timeout, [&] { return loops_active_ == 0; });
}

}  // namespace quarvel
