/*
 * Moves a capture through its phases under one lock, for the thread that starts it and for others
 * that stop it or read it. A start calls begin_start, then begin_open, then either commit or
 * abandon. A stop that comes before commit is remembered in stop_pending_ and carried out there.
 * No call reports that a session has ended: settled_locked compares the phase with the session
 * whenever a caller asks. Methods ending in _locked expect lock_ to be held already.
 */
#include "workspace/capture_state.h"

namespace quarvel {

std::string_view capture_phase_name(CapturePhase p) {
  switch (p) {
    case CapturePhase::idle: return "idle";
    case CapturePhase::preparing: return "preparing";
    case CapturePhase::opening: return "opening";
    case CapturePhase::running: return "running";
    case CapturePhase::stopping: return "stopping";
  }
  return "idle";
}

// Corrects phase_ from a const method, which is why that field is mutable. preparing and opening
// are left alone, because they belong to a start and say nothing about the session in the slot.
CapturePhase CaptureController::settled_locked() const {
  const bool running = session_running_locked();
  if ((phase_ == CapturePhase::running || phase_ == CapturePhase::stopping) && !running) phase_ = CapturePhase::idle;
  // A session put in place that runs again (a status its owner moves on).
  if (phase_ == CapturePhase::idle && running)
    phase_ = session_->stop.stop_requested() ? CapturePhase::stopping : CapturePhase::running;
  return phase_;
}

void CaptureController::set_device_starting(bool v) {
  std::lock_guard g(lock_);
  device_starting_ = v;
}

void CaptureController::set_device_updating(bool v) {
  std::lock_guard g(lock_);
  device_updating_ = v;
}

CaptureController::Begin CaptureController::begin_start() {
  std::lock_guard g(lock_);
  if (closed_) return Begin::closed;
  if (device_updating_) return Begin::device_updating;
  if (device_starting_) return Begin::device_starting;
  // A running capture does not refuse here: the phase becomes preparing while the old session
  // stays in its slot, and begin_open later finds it and restores the phase.
  const CapturePhase p = settled_locked();
  if (p == CapturePhase::preparing || p == CapturePhase::opening) return Begin::under_way;
  // From here on a stop is this start's own: one aimed at an earlier start
  // that ended before it was seen must not stop this capture.
  stop_pending_ = false;
  phase_ = CapturePhase::preparing;
  return Begin::accepted;
}

CaptureController::Open CaptureController::begin_open() {
  std::lock_guard g(lock_);
  // Tested ahead of closed_, so that a capture still running in a closed workspace keeps a phase
  // that matches it instead of going to idle.
  if (session_running_locked()) {
    phase_ = session_->stop.stop_requested() ? CapturePhase::stopping : CapturePhase::running;
    stop_pending_ = false;
    return Open::capture_running;
  }
  if (closed_) {
    phase_ = CapturePhase::idle;
    stop_pending_ = false;
    return Open::closed;
  }
  phase_ = CapturePhase::opening;
  return Open::go;
}

std::optional<CaptureController::Stopped> CaptureController::commit(CaptureSession session, bool new_data,
                                                                    const std::function<void()>& under_lock) {
  std::lock_guard g(lock_);
  session_ = std::move(session);
  // Runs with lock_ held, so the callback must not call a method that takes it. data_gen() reads
  // an atomic and is possible.
  if (under_lock) under_lock();
  if (new_data) data_gen_->fetch_add(1);
  // closed_ counts as well, because a close may arrive between begin_open and this point.
  const bool stop_now = stop_pending_ || closed_;
  stop_pending_ = false;
  if (!stop_now) {
    phase_ = CapturePhase::running;
    return std::nullopt;
  }
  phase_ = CapturePhase::stopping;
  session_->stop.request_stop();
  return Stopped{session_->status->state_byte()};
}

void CaptureController::abandon() {
  std::lock_guard g(lock_);
  // After a commit the phase belongs to the session, not to the start.
  if (phase_ != CapturePhase::preparing && phase_ != CapturePhase::opening) return;
  stop_pending_ = false;
  if (session_running_locked())
    phase_ = session_->stop.stop_requested() ? CapturePhase::stopping : CapturePhase::running;
  else
    phase_ = CapturePhase::idle;
}

std::optional<CaptureController::Stopped> CaptureController::stop() {
  std::lock_guard g(lock_);
  std::optional<Stopped> out;
  const bool running = session_running_locked();
  if (running) out = Stopped{session_->status->state_byte()};
  // Raised before settled_locked runs, so an idle phase with a running session settles straight to
  // stopping.
  if (session_) session_->stop.request_stop();
  switch (settled_locked()) {
    case CapturePhase::running: phase_ = CapturePhase::stopping; break;
    // A start under way has not stored its session yet: it stops it itself.
    case CapturePhase::preparing:
    case CapturePhase::opening:
      // While an older session still runs, the stop has reached that one and nothing is kept for
      // the start.
      if (!running) stop_pending_ = true;
      break;
    default: break;
  }
  return out;
}

std::optional<CaptureController::Stopped> CaptureController::close() {
  {
    // The inner block gives the lock back, since stop() takes it itself. With closed_ set first, a
    // commit that slips in between stops its own session.
    std::lock_guard g(lock_);
    closed_ = true;
  }
  return stop();
}

CaptureController::View CaptureController::view() const {
  std::lock_guard g(lock_);
  return {settled_locked(), stop_pending_, closed_, device_starting_, device_updating_};
}

std::optional<CaptureSession> CaptureController::session() const {
  std::lock_guard g(lock_);
  return session_;
}

void CaptureController::set_session(std::optional<CaptureSession> s) {
  std::lock_guard g(lock_);
  session_ = std::move(s);
  // A start under way keeps its phase; otherwise the phase follows the slot.
  if (phase_ != CapturePhase::preparing && phase_ != CapturePhase::opening)
    phase_ = session_running_locked() ? CapturePhase::running : CapturePhase::idle;
}

bool CaptureController::install_unless_newer(CaptureSession s, uint64_t seen) {
  std::lock_guard g(lock_);
  // The check and the replacement share one hold of the lock, so no commit can fall between them.
  // If `seen` is 4 and the counter is already 5, the slot stays as it is.
  if (phase_ != CapturePhase::idle || data_gen_->load() != seen) return false;
  session_ = std::move(s);
  data_gen_->fetch_add(1);
  return true;
}

std::pair<std::optional<CaptureSession>, uint64_t> CaptureController::session_and_generation() const {
  std::lock_guard g(lock_);
  return {session_, data_gen_->load()};
}

void CaptureController::loop_started() {
  std::lock_guard g(lock_);
  ++loops_;
}

void CaptureController::loop_ended() {
  {
    std::lock_guard g(lock_);
    --loops_;
  }
  // Notified after the lock is released, so that a woken waiter can take it at once.
  loops_cv_.notify_all();
}

bool CaptureController::loops_active() const {
  std::lock_guard g(lock_);
  return loops_ > 0;
}

bool CaptureController::wait_loops(std::chrono::milliseconds timeout) const {
  std::unique_lock g(lock_);
  // The predicate is tested before waiting, so with no loop the call returns true immediately;
  // false means the time ran out with a loop still counted.
  return loops_cv_.wait_for(g, timeout, [&] { return loops_ == 0; });
}

}  // namespace quarvel
