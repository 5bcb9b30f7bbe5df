// The server's object for one open workspace, shared by the registry, every
// attached connection and every job or thread working on it: its parts
// (workspace_parts.h), which callers use directly, and what needs several of
// them or the workspace's own state: its life cycle, the gate that owns its
// background work, the attached clients, and the measure computations.
// The features over it are free functions in their own folders.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/run_summaries.h"
#include "core/gate.h"
#include "device/demo.h"
#include "model/capture_request.h"
#include "model/capture_subject.h"
#include "workspace/measure_queue.h"
#include "workspace/workspace_parts.h"

namespace quarvel {

class Workspace : public WorkspaceParts, public std::enable_shared_from_this<Workspace> {
  struct Private {};

 public:
  Workspace(Private, EnvironmentRef env, uint64_t id, WorkspaceDevice device, uint64_t sample_rate,
            uint64_t requested_samples);

  // `env` null: an empty environment (no devices beyond the demo, no scripts).
  static std::shared_ptr<Workspace> create(EnvironmentRef env, uint64_t id, WorkspaceDevice device,
                                           uint64_t sample_rate, uint64_t requested_samples);

  void announce_closed();
  // Closes for good: the capture ends, no capture or job starts any more,
  // the running work is asked to stop, and the clients are told.
  void close();
  void stop_work();  // the same without telling the clients
  // Raised when the workspace closes: device work on it stops.
  std::stop_token device_stop_token() const { return device_stop_.get_token(); }

  // The background work: refused once the workspace closes or stops, asked
  // to stop then, and joined.
  Gate& gate() { return gate_; }
  // A blocking job (on the blocking pool, else on a thread of the gate) that
  // holds only a weak handle until it runs; `refused` runs instead of `fn`
  // when the gate has closed meanwhile. Throws what the pool throws.
  bool run_blocking(std::string_view name, std::function<void(Workspace&, const Gate::Pass&)> fn,
                    std::function<void(Workspace&)> refused = {});
  // The exclusive job slot ("export", "overlay"); refused once closed.
  bool begin_job(const char* name) { return !capture().closed() && jobs().begin(name); }
  // A file job handed over now that starts later: a cancel in between
  // reaches it. It keeps the workspace alive until it goes.
  std::shared_ptr<IoTicket> io_job_ticket();

  // Connections attached to it; a detach never goes below 0.
  void attach_client() { clients_.fetch_add(1); }
  uint64_t detach_client();
  uint64_t client_count() const { return clients_.load(); }

  // Puts a session in place of the current one (the previous one's stores
  // stay readable by whoever holds them); its run summaries follow in the
  // background. install_unless_newer: only while the data are no newer.
  void set_session(std::optional<CaptureSession> s);
  bool install_unless_newer(CaptureSession s, uint64_t seen);
  // Stores the started session with its settings; a stop meanwhile stops it.
  void commit_capture(CaptureSession session, bool new_data, CaptureGeometry geometry, CaptureRequest settings);
  void stop_capture();
  void refuse_capture(std::string_view reason, CaptureSubject subject);
  void broadcast_state();
  // Sets the dirty mark; the first change announces the file state.
  void mark_dirty();

  // Measures compute on the blocking pool, one runner per measure.
  void compute_measure(uint32_t measure_id);
  void recompute_measures();
  // The generation rows or their layout changed: dirty, announced, their
  // measures again. set_generator_rows puts the stores in place first.
  void generation_rows_changed();
  void set_generator_rows(std::vector<std::pair<uint16_t, TrsStoreRef>> stores);
  void set_generation_layout(int64_t samples, uint64_t sample_rate);

  const uint64_t id;

  // Pace of demo captures and of open retries (tests make them faster).
  demo::Pacing demo_pacing;
  std::chrono::milliseconds open_retry_pause{300};

 private:
  void log_stop(uint8_t was);  // written after the stop
  void kick_summaries();

  std::stop_source device_stop_;
  std::atomic<uint64_t> clients_{0};
  MeasureQueue measures_;
  RunSummaries summaries_;
  // Last: the work is stopped and joined before the parts it uses go.
  Gate gate_;
};

using WorkspaceRef = std::shared_ptr<Workspace>;

}  // namespace quarvel
