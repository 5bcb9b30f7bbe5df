// The server's object for one open workspace, shared by the registry, every
// attached connection and every job or thread working on it.
//
// Every part that changes after creation has its own lock, and accessors take
// one at a time. The capture lock (`session`) is the outermost: code that
// holds it may take another part's lock inside it (the log, the settings,
// the geometry), never the other way round; the annotations lock is never
// taken while it is held.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/broadcast.h"
#include "core/guarded.h"
#include "device/capture_session.h"
#include "device/demo.h"
#include "model/capture_subject.h"
#include "model/capture_request.h"
#include "script/script_context.h"
#include "workspace/analysis_parts.h"
#include "workspace/capture_state.h"
#include "workspace/event_log.h"
#include "workspace/workspace_device.h"

namespace quarvel {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// One entry of the `workspaces` reply.
struct WorkspaceListEntry {
  uint64_t workspace_id = 0;
  std::string device;
  std::string device_name;
  std::string state;
  int64_t last_sample = 0;
  uint64_t sample_rate = 0;
  int64_t requested_samples = 0;
  uint32_t decoders = 0;
  uint32_t clients = 0;
  bool capturing = false;
};

struct TileRequest {
  uint32_t id = 0;
  double first = 0;
  double spp = 1;
  uint32_t width = 0;
  std::vector<uint16_t> channels;
  bool generator = false;
  std::optional<int64_t> replay_until;
};

struct CaptureGeometry {
  uint64_t sample_rate = 0;
  uint64_t requested_samples = 0;
};

class Workspace : public std::enable_shared_from_this<Workspace> {
  struct Private {};

 public:
  static constexpr size_t kEventCapacity = 256;
  using Events = Broadcast<std::string>;

  Workspace(Private, uint64_t id, WorkspaceDevice device, uint64_t sample_rate, uint64_t requested_samples);
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  static std::shared_ptr<Workspace> create(uint64_t id, WorkspaceDevice device, uint64_t sample_rate,
                                           uint64_t requested_samples);

  // Broadcasts and the event log.
  Events::Receiver subscribe() { return events_.subscribe(); }
  void send(std::string text);  // never waits; dropped without clients
  void log(std::string_view message);
  std::string log_history_message() const;
  std::vector<std::string> log_lines() const { return log_.lines(); }
  void clear_log();
  void announce_closed();
  // Closes for good: the capture ends, no capture or job starts any more,
  // and the clients are told.
  void close();

  // The device.
  WorkspaceDevice device() const { return device_.copy(); }
  void set_device(WorkspaceDevice d) { device_.set(std::move(d)); }
  std::string device_key() const;
  DeviceDescription device_description() const;
  std::optional<std::string> device_serial() const;
  std::string channel_name(uint32_t n) const;
  uint32_t channel_count() const;

  // The exclusive job slot ("export", "overlay").
  bool begin_job(const char* name);
  void end_job() { job_running->store(false); }
  std::string busy_text() const;

  // Capture state.
  std::pair<std::string, int64_t> capture_state() const;
  bool is_capturing() const;
  bool is_state_mode() const;
  CaptureGeometry capture_geometry() const { return geometry_.copy(); }
  void set_capture_geometry(CaptureGeometry g) { geometry_.set(g); }
  CapturePhase capture_phase() const { return capture_.phase(); }
  CaptureController::View capture_view() const { return capture_.view(); }
  std::optional<CaptureSession> session() const { return capture_.session(); }
  // Puts a finished or running session in place of the current one (the
  // previous one's stores stay readable by whoever holds them).
  void set_session(std::optional<CaptureSession> s) { capture_.set_session(std::move(s)); }
  // The session and the data generation read together.
  std::pair<std::optional<CaptureSession>, uint64_t> session_and_generation() const {
    return capture_.session_and_generation();
  }
  uint64_t data_gen() const { return capture_.data_gen(); }
  void set_data_gen(uint64_t v) { capture_.set_data_gen(v); }
  std::shared_ptr<std::atomic<uint64_t>> data_gen_handle() const { return capture_.data_gen_handle(); }
  // A hardware device that is still starting up refuses captures.
  void set_device_starting(bool v) { capture_.set_device_starting(v); }
  CaptureRequest capture_request() const { return capture_request_.copy(); }

  std::optional<int64_t> next_transition(uint16_t channel, int64_t from, int8_t direction, bool generator) const;
  std::vector<uint8_t> tile(const TileRequest& req) const;
  // The stored entries of one channel (or generator row) from the last one
  // before `from` up to `to`, at most `max` (and never more than a million).
  std::vector<uint8_t> transitions(uint32_t request_id, uint16_t channel, int64_t from, int64_t to,
                                   std::optional<uint32_t> max, bool generator) const;

  // What a client that opens the workspace is told.
  std::string hello_message() const;
  std::string decoders_message() const;
  std::optional<std::string> ui_state_message() const;  // none while the page stored none
  void set_ui_state(std::optional<std::string> state) { ui_state_.set(std::move(state)); }

  // Ends a file operation: on failure the line op " of " path " failed: "
  // error goes to the workspace log; then io_done reaches every client.
  void finish_io(std::string_view op, std::string_view path, const std::optional<std::string>& error);

  // A copy under a new id: device, limits, capture data and settings,
  // generation rows, markers and measures; no clients, in no registry. A
  // running capture is copied as it stands, as a finished one.
  std::shared_ptr<Workspace> duplicate(uint64_t new_id) const;

  // Scripts.
  std::vector<std::string> script_files_in_use() const;
  void grant_file_access(std::string_view file_name);
  script::ScriptContext script_context() const;
  script::ScriptContext builder_context() const;

  // Generator channels.
  std::optional<TrsStoreRef> generator_channel(uint16_t channel) const;
  // A capture channel's store (none without a session or past its channels), or a generator row's.
  std::optional<TrsStoreRef> channel_store(uint16_t channel, bool generator) const;
  std::pair<int64_t, uint64_t> generation_layout() const;

  WorkspaceListEntry list_entry() const;

  // Parts other components work on directly (each under its own lock).
  Guarded<std::vector<DecoderInstance>>& decoders() { return decoders_; }
  Guarded<std::optional<PatternGeneratorAttachment>>& pattern_generator() { return pattern_generator_; }
  Guarded<std::optional<PatternRun>>& pattern_run() { return pattern_run_; }
  Guarded<Annotations>& annotations() { return annotations_; }
  Guarded<std::optional<OverlaySession>>& overlay() { return overlay_; }
  Guarded<GenerationState>& generation() { return generation_; }
  Guarded<std::vector<uint16_t>>& edited_channels() { return edited_channels_; }
  Guarded<std::optional<std::string>>& path() { return path_; }
  Guarded<std::optional<std::string>>& ui_state() { return ui_state_; }
  Guarded<CaptureRequest>& capture_settings() { return capture_request_; }
  Guarded<WorkspaceDevice>& device_slot() { return device_; }
  Guarded<CaptureGeometry>& geometry() { return geometry_; }
  const Events& events() const { return events_; }

  // Capture life cycle. start_capture returns at once; the work runs as a
  // blocking job.
  void start_capture(std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                     const CaptureRequest& request);
  void stop_capture();
  bool closed() const { return capture_.closed(); }
  void refuse_capture(std::string_view reason, CaptureSubject subject);
  void broadcast_state();
  std::string capture_config_message() const;
  std::string file_state_message() const;
  // Sets the dirty mark; the first change announces the file state.
  void mark_dirty();

  // The analyses' operations the capture life cycle calls.
  void discard_overlay() { overlay_.set(std::nullopt); }
  void set_edited_channels(std::vector<uint16_t> list) { edited_channels_.set(std::move(list)); }
  std::string overlay_message() const;
  void send_annotations_of(const Annotations& a);  // the caller holds the annotations lock
  void send_annotations();
  void recompute_measures();
  void compute_measure(uint32_t measure_id);
  bool pattern_running() const;
  std::string pattern_generator_message() const;
  std::pair<std::vector<TrsStoreRef>, int64_t> generator_snapshot() const;
  void set_generation_layout(int64_t samples, uint64_t sample_rate);
  std::string generation_message() const;

  // Status loops: one per capture; a new capture waits for the previous
  // one's loop to finish its end-of-capture work.
  void status_loop_started() { capture_.loop_started(); }
  void status_loop_ended() { capture_.loop_ended(); }
  bool status_loops_active() const { return capture_.loops_active(); }
  bool wait_status_loops(std::chrono::milliseconds timeout) const { return capture_.wait_loops(timeout); }

  // The capture job's steps. begin_capture_open: false when a capture still
  // runs or the workspace closed (the start is over then).
  bool begin_capture_open() { return capture_.begin_open() == CaptureController::Open::go; }
  // Stores the started session with its geometry and settings; a stop that
  // came meanwhile stops it at once.
  void commit_capture(CaptureSession session, bool new_data, CaptureGeometry geometry, CaptureRequest settings);
  // Nothing was started: the start under way ends.
  void abandon_capture_start() { capture_.abandon(); }

  const uint64_t id;
  const SharedFlag io_cancel = std::make_shared<std::atomic<bool>>(false);
  const SharedFlag job_running = std::make_shared<std::atomic<bool>>(false);
  const SharedFlag export_cancel = std::make_shared<std::atomic<bool>>(false);
  const SharedFlag device_updating = std::make_shared<std::atomic<bool>>(false);
  const SharedFlag device_cancel = std::make_shared<std::atomic<bool>>(false);
  std::atomic<uint64_t> clients{0};
  std::atomic<uint32_t> next_decoder_id{1};
  std::atomic<uint32_t> trigger_count{0};
  std::atomic<bool> generate_on_trigger{true};
  std::atomic<bool> preview_running{false};
  std::atomic<bool> dirty{false};
  std::atomic<bool> legacy{false};
  std::atomic<bool> firmware_check_done{false};

  // Pace of demo captures and of open retries (tests make them faster).
  demo::Pacing demo_pacing;
  std::chrono::milliseconds open_retry_pause{300};

 private:
  // "capture stop [...] requested (was ...)", written after the stop.
  void log_stop(uint8_t was);

  Events events_{kEventCapacity};
  EventLog log_;
  Guarded<WorkspaceDevice> device_;
  CaptureController capture_;
  Guarded<CaptureGeometry> geometry_;
  Guarded<std::vector<DecoderInstance>> decoders_;
  Guarded<std::optional<PatternGeneratorAttachment>> pattern_generator_;
  Guarded<std::optional<PatternRun>> pattern_run_;
  Guarded<Annotations> annotations_;
  Guarded<std::optional<OverlaySession>> overlay_;
  Guarded<GenerationState> generation_;
  Guarded<std::vector<uint16_t>> edited_channels_;
  Guarded<std::optional<std::string>> path_;
  Guarded<std::optional<std::string>> ui_state_;
  Guarded<CaptureRequest> capture_request_;
  Guarded<const char*> job_name_{"export"};
};

using WorkspaceRef = std::shared_ptr<Workspace>;

// Six clear flags for one decoder instance's run.
std::vector<SharedFlag> new_run_flags();
void extend_texts(std::vector<std::string>& out, std::span<const std::string> texts);

}  // namespace quarvel
