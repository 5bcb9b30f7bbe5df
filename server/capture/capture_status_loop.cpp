#include "capture/capture_status_loop.h"

#include <algorithm>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include "core/catching.h"
#include "core/log.h"
#include "instances/pattern_slot.h"
#include "runtime/runtime_handle.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"
#include "workspace/workspace_messages.h"
#include "workspace/ws_messages.h"

namespace quarvel {
CaptureStatusLoop::CaptureStatusLoop(std::shared_ptr<Workspace> ws, bool expects_trigger,
                                     std::shared_ptr<CaptureStatus> own)
    : ws_(std::move(ws)), pass_(ws_->gate().enter()), expects_trigger_(expects_trigger), own_(std::move(own)) {
  ws_->capture().loop_started();
}

CaptureStatusLoop::~CaptureStatusLoop() {
  ws_->capture().loop_ended();
  pass_.reset();  // before the handle, which may be the last one
}

void CaptureStatusLoop::start() {
  ws_->send(capture_config_message(*ws_));
  ws_->send(state_message(capture_state_name(CaptureState::configuring), 0, ws_->capture().data_gen()));
  last_state_ = CaptureState::configuring;
  last_pattern_running_ = false;
  trigger_memory_.reset();
  pretrig_memory_.reset();
}

bool CaptureStatusLoop::tick() {
  // The session this loop follows must still be the workspace's; a
  // replaced or removed session ends the loop without a word.
  bool ours = false;
  CaptureState state = CaptureState::configuring;
  int64_t last_sample = 0, trigger_sample = -1, ms_total = 0, ms_left = 0;
  std::optional<std::string> detail;
  if (const std::optional<CaptureSession> s = ws_->capture().session(); s && s->status == own_) {
    ours = true;
    state = capture_state_from_byte(s->status->state_byte());
    last_sample = static_cast<int64_t>(s->status->last_sample.load());
    trigger_sample = s->status->trigger_sample.load();
    ms_total = static_cast<int64_t>(s->status->ms_total.load());
    if (ms_total > 0) ms_left = static_cast<int64_t>(s->status->ms_left.load());
    if (state == CaptureState::error) detail = s->status->error();
  }
  if (!ours) return false;

  // A new state goes to the clients; the first sampling of a triggered
  // capture counts a trigger.
  if (state != last_state_) {
    ws_->send(state_message(capture_state_name(state), last_sample, ws_->capture().data_gen(), detail));
    if (state == CaptureState::sampling && expects_trigger_) {
      const uint32_t n = ws_->config().count_trigger();
      ws_->send(trigger_count_message(n));
    }
    if (last_state_ == CaptureState::sampling && state != CaptureState::done && state != CaptureState::error) ws_->recompute_measures();
    last_state_ = state;
  }

  // The pretrigger countdown, when it moved.
  if (ms_total > 0) {
    if (pretrig_memory_ != ms_left) {
      pretrig_memory_ = ms_left;
      ws_->send(pretrig_progress_message(ms_left, ms_total));
    }
  } else {
    pretrig_memory_.reset();
  }

  // The pattern generator, when it started or stopped.
  const bool running = ws_->scripts().pattern_running();
  if (running != last_pattern_running_) {
    last_pattern_running_ = running;
    ws_->send(pattern::pattern_generator_message(*ws_));
  }

  // The trigger marker follows the trigger sample.
  if (trigger_sample < 0) {
    trigger_memory_.reset();
  } else if (trigger_memory_ != trigger_sample) {
    trigger_memory_ = trigger_sample;
    const std::vector<uint32_t> ids = ws_->annotations().place_trigger_marker(trigger_sample);
    for (uint32_t id : ids) ws_->compute_measure(id);
    ws_->annotations().announce();
  }

  // Progress while sampling; the end-of-capture work once done or failed.
  if (state == CaptureState::sampling) {
    ws_->send(progress_message(last_sample, ws_->capture().data_gen()));
    return true;
  }
  if (state == CaptureState::done || state == CaptureState::error) {
    end_of_capture(state, last_sample);
    return false;
  }
  return true;
}

void CaptureStatusLoop::end_of_capture(CaptureState state, int64_t last_sample) {
  ws_->log(fmt::format("capture {} [{}]: {} samples collected", capture_state_name(state),
                       device_key(*ws_), last_sample));
  if (expects_trigger_ && !trigger_memory_) {
    if (ws_->annotations().drop_trigger_marker(true)) ws_->annotations().announce();
  }
  ws_->recompute_measures();
  auto handle = ws_->scripts().take_pattern_run();
  if (handle || last_pattern_running_) ws_->send(pattern::pattern_generator_message(*ws_));
}

namespace {

// Runs one tick and re-arms a fresh one-shot timer after it.
void arm(std::shared_ptr<CaptureStatusLoop> loop, std::shared_ptr<boost::asio::steady_timer> timer) {
  timer->expires_after(CaptureStatusLoop::kPeriod);
  timer->async_wait([loop = std::move(loop), timer](const boost::system::error_code& ec) mutable {
    if (ec) return;
    bool again = false;
    run_guarded("capture status loop", [&] { again = loop->tick(); });
    if (again) arm(std::move(loop), std::move(timer));
  });
}

}  // namespace

void spawn_capture_status_loop(const std::shared_ptr<Workspace>& ws, bool expects_trigger,
                               std::shared_ptr<CaptureStatus> own) {
  auto loop = std::make_shared<CaptureStatusLoop>(ws, expects_trigger, std::move(own));
  loop->start();
  const RuntimeHandle* rt = ws->environment().runtime_handle();
  if (rt && rt->executor) {
    arm(loop, std::make_shared<boost::asio::steady_timer>(*rt->executor));
    return;
  }
  // Without the runtime's timers the loop gets a thread of the workspace's gate.
  const bool spawned = ws->gate().spawn("capture status loop", [loop = std::move(loop)](const Gate::Pass&) {
    do std::this_thread::sleep_for(CaptureStatusLoop::kPeriod);
    while (loop->tick());
  });
  if (!spawned) log_info("capture status loop: not started");
}

}  // namespace quarvel
