// The capture life cycle of one workspace as one state under one mutex:
// idle -> preparing -> opening -> running -> stopping, a stop that arrives
// before the session exists is kept as part of the state, and a closed
// workspace refuses every further start. It also holds the session slot,
// the data generation and the count of status loops still following a
// capture.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/ranked_mutex.h"
#include "device/capture_session.h"

namespace quarvel {

enum class CapturePhase : uint8_t { idle, preparing, opening, running, stopping };
std::string_view capture_phase_name(CapturePhase p);

class CaptureController {
 public:
  enum class Begin : uint8_t { accepted, device_updating, device_starting, under_way, closed };
  enum class Open : uint8_t { go, capture_running, closed };

  // What the state holds, read in one step.
  struct View {
    CapturePhase phase = CapturePhase::idle;
    bool stop_pending = false;
    bool closed = false;
    bool device_starting = false;
    bool device_updating = false;
  };

  // A stop that reached a running session: the state it had, for the log line.
  struct Stopped {
    uint8_t state = 0;
  };

  // A hardware device still starting up refuses captures until it is ready.
  void set_device_starting(bool v);
  // A device in a firmware update refuses captures until it has restarted.
  void set_device_updating(bool v);
  bool device_updating() const { return view().device_updating; }

  // idle, running or stopping -> preparing. A device being updated or
  // starting up, a start already under way or a closed workspace refuse
  // without a change.
  Begin begin_start();
  // preparing -> opening when nothing runs. A session still running sends
  // the start back to where it came from.
  Open begin_open();
  // opening (or preparing) -> running with the new session. `under_lock`
  // runs with the session stored and before anyone can see it, and the
  // data generation is raised after it unless `new_data` is false. A pending
  // stop, or a close meanwhile, stops the session at once (-> stopping) and
  // is returned for the log line.
  std::optional<Stopped> commit(CaptureSession session, bool new_data, const std::function<void()>& under_lock);
  // preparing or opening -> idle (or back to running when a capture still
  // runs): nothing was started.
  void abandon();
  // running -> stopping (the session's stop raised); preparing or opening
  // keep the stop pending for their commit. Returns the running session's
  // state when one was stopped.
  std::optional<Stopped> stop();
  // For good: stops what runs or is starting and refuses later starts.
  std::optional<Stopped> close();

  View view() const;
  CapturePhase phase() const { return view().phase; }
  bool is_capturing() const { return phase() != CapturePhase::idle; }
  bool closed() const { return view().closed; }

  // The session slot. A session put in place here (a preview, a copy) is
  // followed like a committed one.
  std::optional<CaptureSession> session() const;
  void set_session(std::optional<CaptureSession> s);
  // Installs data made without a capture (a preview) unless a capture is
  // under way or new data arrived after `seen`; counts it as new data.
  bool install_unless_newer(CaptureSession s, uint64_t seen);
  // The session and the data generation read in one step, so that a reader
  // that sees a new generation also finds the session that brought it.
  std::pair<std::optional<CaptureSession>, uint64_t> session_and_generation() const;

  uint64_t data_gen() const { return data_gen_->load(); }
  void set_data_gen(uint64_t v) { data_gen_->store(v); }
  uint64_t raise_data_gen() { return data_gen_->fetch_add(1) + 1; }
  // The counter handed to the capture drivers.
  std::shared_ptr<std::atomic<uint64_t>> data_gen_handle() const { return data_gen_; }

  // Status loops: one per capture; a new capture waits for the previous
  // one's loop to finish its end-of-capture work.
  void loop_started();
  void loop_ended();
  bool loops_active() const;
  bool wait_loops(std::chrono::milliseconds timeout) const;

 private:
  // Running or stopping with a session that has ended reads as idle, idle
  // with a running one as running.
  CapturePhase settled_locked() const;
  bool session_running_locked() const { return session_ && session_->running(); }

  mutable RankedMutex lock_{lock_rank::capture, "capture"};
  mutable std::condition_variable_any loops_cv_;
  mutable CapturePhase phase_ = CapturePhase::idle;
  bool stop_pending_ = false;
  bool closed_ = false;
  bool device_starting_ = false;
  bool device_updating_ = false;
  int loops_ = 0;
  std::optional<CaptureSession> session_;
  const std::shared_ptr<std::atomic<uint64_t>> data_gen_ = std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace quarvel
