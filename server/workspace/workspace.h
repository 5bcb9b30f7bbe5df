// The server's object for one open workspace, shared by the registry, every
// attached connection and every job or thread working on it.
//
// The workspace is a facade over small services, each with its own lock
// that only the service takes: the capture life cycle (CaptureController),
// the capture setup (CaptureConfig), markers and measures
// (AnnotationsService), generation rows (GenerationService), scripts
// (ScriptsService), the file state (FileState), the job slot (JobSlot), the
// event log and the broadcast channel. The locks are ranked (the capture
// lock outermost, the capture setup stored inside it, every other part
// alone, the event log innermost) and builds with assertions abort on a
// wrong order. Changes clients must see in order are broadcast from under
// the part's lock; work that needs several parts takes a copy of one, lets
// go, then asks the next. Background work is owned by the workspace's gate.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/broadcast.h"
#include "core/gate.h"
#include "core/guarded.h"
#include "device/capture_session.h"
#include "device/demo.h"
#include "model/capture_subject.h"
#include "model/capture_request.h"
#include "protocol/client_msg.h"
#include "protocol/server_msg_script.h"
#include "protocol/server_msg_session.h"
#include "script/script_context.h"
#include "workspace/analysis_parts.h"
#include "workspace/annotations_service.h"
#include "workspace/capture_config.h"
#include "workspace/capture_state.h"
#include "workspace/environment.h"
#include "workspace/event_log.h"
#include "workspace/file_state.h"
#include "workspace/generation_service.h"
#include "workspace/job_slot.h"
#include "workspace/measure_queue.h"
#include "analysis/run_summaries.h"
#include "workspace/overlay_service.h"
#include "workspace/script_instances.h"
#include "workspace/scripts_service.h"
#include "workspace/workspace_device.h"

namespace quarvel {

class Workspace : public std::enable_shared_from_this<Workspace> {
  struct Private {};

 public:
  static constexpr size_t kEventCapacity = 256;
  using Events = Broadcast<SharedText>;

  Workspace(Private, EnvironmentRef env, uint64_t id, WorkspaceDevice device, uint64_t sample_rate,
            uint64_t requested_samples);
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // `env` null: an empty environment (no devices beyond the demo, no scripts).
  static std::shared_ptr<Workspace> create(EnvironmentRef env, uint64_t id, WorkspaceDevice device,
                                           uint64_t sample_rate, uint64_t requested_samples);

  // The subsystems this workspace calls; fixed for its lifetime.
  const WorkspaceEnvironment& environment() const { return *env_; }
  const EnvironmentRef& environment_ref() const { return env_; }

  // Broadcasts and the event log.
  Events::Receiver subscribe() { return events_.subscribe(); }
  void send(std::string text);  // never waits; dropped without clients
  void log(std::string_view message);
  std::string log_history_message() const;
  std::vector<std::string> log_lines() const { return log_.lines(); }
  void clear_log();
  void announce_closed();
  // Closes for good: the capture ends, no capture or job starts any more,
  // the running work is asked to stop, and the clients are told.
  void close();

  // The workspace's background work, owned by its gate: refused once the
  // workspace closes or stops, asked to stop then, and joined.
  // A thread of the gate's own.
  bool spawn_work(std::string_view name, std::function<void(const Gate::Pass&)> body) {
    return gate_.spawn(name, std::move(body));
  }
  // A blocking job (on the blocking pool, else on a thread of the gate) that
  // holds only a weak handle until it runs; `refused` runs instead of `fn`
  // when the gate has closed meanwhile. Throws what the pool throws.
  bool run_blocking(std::string_view name, std::function<void(Workspace&, const Gate::Pass&)> fn,
                    std::function<void(Workspace&)> refused = {});
  std::optional<Gate::Pass> enter_work() { return gate_.enter(); }
  // The server stops: the capture ends and the work is asked to stop,
  // without telling the clients.
  void stop_work();
  // Waits for the work to leave, up to the deadline; true when it did.
  bool join_work(std::chrono::milliseconds deadline) { return gate_.close(deadline); }

  // The device.
  WorkspaceDevice device() const { return device_.copy(); }
  void set_device(WorkspaceDevice d) { device_.set(std::move(d)); }
  std::string device_key() const;
  DeviceDescription device_description() const;
  std::optional<std::string> device_serial() const;
  std::string channel_name(uint32_t n) const;
  uint32_t channel_count() const;

  // The exclusive job slot ("export", "overlay"); refused once closed.
  bool begin_job(const char* name);
  void end_job() { jobs_.end(); }
  bool job_running() const { return jobs_.running(); }
  std::string busy_text() const { return jobs_.busy_text(); }
  // A save or load while it runs: `cancel_io` raises its flag; one that
  // starts later has a flag of its own.
  class IoTicket {
   public:
    explicit IoTicket(JobSlot& slot) : slot_(&slot), flag_(slot.begin_io()) {}
    IoTicket(const IoTicket&) = delete;
    IoTicket& operator=(const IoTicket&) = delete;
    ~IoTicket() { slot_->end_io(flag_); }
    bool cancelled() const { return flag_->load(); }

   private:
    JobSlot* slot_;
    JobSlot::CancelFlag flag_;
  };
  IoTicket begin_io_job() { return IoTicket(jobs_); }
  // The same for a job handed over now that starts later: a cancel that
  // comes in between reaches it.
  // It keeps the workspace alive until it goes.
  std::shared_ptr<IoTicket> io_job_ticket() {
    return std::shared_ptr<IoTicket>(new IoTicket(jobs_), [self = shared_from_this()](IoTicket* t) { delete t; });
  }
  // `cancel_io`: the running file jobs and export stop at their next check.
  void cancel_io() { jobs_.request_cancel(); }
  bool io_cancel_requested() const { return jobs_.io_cancel_requested(); }
  bool export_cancel_requested() const { return jobs_.export_cancel_requested(); }
  void clear_export_cancel() { jobs_.clear_export_cancel(); }
  // Raised when the workspace closes: device work on it stops.
  std::stop_token device_stop_token() const { return device_stop_.get_token(); }

  // Connections attached to it.
  void attach_client() { clients_.fetch_add(1); }
  // One step that never goes below 0; the count after it.
  uint64_t detach_client();
  uint64_t client_count() const { return clients_.load(); }

  // Capture state.
  std::pair<std::string, int64_t> capture_state() const;
  bool is_capturing() const;
  bool is_state_mode() const;
  CaptureGeometry capture_geometry() const { return config_.geometry(); }
  void set_capture_geometry(CaptureGeometry g) { config_.set_geometry(g); }
  CapturePhase capture_phase() const { return capture_.phase(); }
  CaptureController::View capture_view() const { return capture_.view(); }
  std::optional<CaptureSession> session() const { return capture_.session(); }
  // Puts a finished or running session in place of the current one (the
  // previous one's stores stay readable by whoever holds them).
  // Either way the run summaries of its stores are made in the background.
  void set_session(std::optional<CaptureSession> s) {
    capture_.set_session(std::move(s));
    kick_summaries();
  }
  bool install_unless_newer(CaptureSession s, uint64_t seen) {
    if (!capture_.install_unless_newer(std::move(s), seen)) return false;
    kick_summaries();
    return true;
  }
  // The session and the data generation read together.
  std::pair<std::optional<CaptureSession>, uint64_t> session_and_generation() const {
    return capture_.session_and_generation();
  }
  uint64_t data_gen() const { return capture_.data_gen(); }
  void set_data_gen(uint64_t v) { capture_.set_data_gen(v); }
  std::shared_ptr<std::atomic<uint64_t>> data_gen_handle() const { return capture_.data_gen_handle(); }
  // A hardware device that is still starting up, or being updated, refuses captures.
  void set_device_starting(bool v) { capture_.set_device_starting(v); }
  void set_device_updating(bool v) { capture_.set_device_updating(v); }
  bool device_updating() const { return capture_.device_updating(); }
  CaptureRequest capture_request() const { return config_.request(); }
  void set_capture_request(CaptureRequest r) { config_.set_request(std::move(r)); }
  uint32_t trigger_count() const { return config_.trigger_count(); }
  bool generate_on_trigger() const { return config_.generate_on_trigger(); }
  // A trigger came: the count after it.
  uint32_t count_trigger() { return config_.count_trigger(); }

  // What a client that opens the workspace is told.
  std::string hello_message() const;
  std::string decoders_message() const;
  std::optional<std::string> ui_state_message() const;  // none while the page stored none
  void set_ui_state(std::optional<std::string> state) { file_.set_ui_state(std::move(state)); }

  // Ends a file operation: on failure the line op " of " path " failed: "
  // error goes to the workspace log; then io_done reaches every client.
  void finish_io(std::string_view op, std::string_view path, const std::optional<std::string>& error);

  // --- Files (file_jobs.cpp, file_restore.cpp) ---
  // The file and the dirty mark; the legacy mark; the file device, if any.
  std::pair<std::optional<std::string>, bool> file_state() const { return file_.state(); }
  bool file_legacy() const { return file_.legacy(); }
  void set_file_legacy(bool legacy) { file_.set_legacy(legacy); }
  std::optional<FileOrigin> file_origin() const;
  std::optional<std::string> ui_state() const { return file_.ui_state(); }
  // A load ended: with `adopted` the loaded file becomes the workspace's own
  // and clean; without, the workspace counts as changed.
  void finish_load_state(std::optional<std::string> adopted) { file_.loaded(std::move(adopted)); }
  // Encoded bytes of every capture store, from their current snapshots.
  uint64_t capture_data_bytes() const;
  // Binds a hardware device to a workspace opened from a file; any other
  // workspace stays as it is.
  void attach_device(std::string_view serial, std::string_view model);
  void set_trigger_count(uint32_t n) { config_.set_trigger_count(n); }
  void set_generate_on_trigger(bool enabled);  // marks the workspace dirty
  // Restores (the load): a decoder added with a fresh id; the pattern
  // generator attached; generator stores, layout and builders at once.
  void add_decoder_instance(std::string_view file_name, InstanceDefinition def);
  void set_pattern(std::string_view file_name, InstanceDefinition def);
  void set_pattern_enabled(bool enabled);
  struct RestoredBuilder {
    std::string file_name;
    std::vector<uint16_t> channels;
    InstanceDefinition def;
  };
  void restore_builders(std::vector<std::pair<uint16_t, TrsStoreRef>> stores, int64_t samples, uint64_t sample_rate,
                        std::vector<RestoredBuilder> builders);

  // Scripts.
  std::vector<std::string> script_files_in_use() const;
  // Every decoder of the script decodes again, under the grant the library
  // holds now.
  void relaunch_script_decoders(std::string_view file_name);
  script::ScriptContext script_context() const;
  script::ScriptContext builder_context() const;

  // Generator channels.
  std::optional<TrsStoreRef> generator_channel(uint16_t channel) const;
  // A capture channel's store (none without a session or past its channels), or a generator row's.
  std::optional<TrsStoreRef> channel_store(uint16_t channel, bool generator) const;
  std::pair<int64_t, uint64_t> generation_layout() const;

  // Its entry in the `workspaces` reply.
  WorkspaceEntry list_entry() const;

  // The parts the analyses and workers work on, each a service of its own.
  AnnotationsService& annotations() { return annotations_; }
  const AnnotationsService& annotations() const { return annotations_; }
  GenerationService& generation() { return generation_; }
  const GenerationService& generation() const { return generation_; }
  ScriptsService& scripts() { return scripts_; }
  const ScriptsService& scripts() const { return scripts_; }
  CaptureConfig& config() { return config_; }
  const CaptureConfig& config() const { return config_; }
  FileState& file() { return file_; }
  const FileState& file() const { return file_; }
  const Events& events() const { return events_; }

  // Capture life cycle (the start is capture::start).
  CaptureController::Begin begin_capture_start() { return capture_.begin_start(); }
  void stop_capture();
  bool closed() const { return capture_.closed(); }
  void refuse_capture(std::string_view reason, CaptureSubject subject);
  void broadcast_state();
  std::string capture_config_message() const;
  std::string file_state_message() const;
  // Sets the dirty mark; the first change announces the file state.
  void mark_dirty();
  bool file_dirty() const { return file_.dirty(); }

  // The analyses' operations the capture life cycle calls.
  void discard_overlay() { overlay_.discard(); }
  void set_edited_channels(std::vector<uint16_t> list) { config_.set_edited_channels(std::move(list)); }
  std::vector<uint16_t> edited_channels() const { return config_.edited_channels(); }
  std::string overlay_message() const { return overlay_.message(); }
  void send_overlay() { send(overlay_message()); }

  // Markers and measures. Each marks the workspace dirty first, even when
  // its target does not exist, and starts the computations it makes due;
  // none announces (the caller sends the annotations).
  uint32_t add_marker(int64_t sample);
  void move_marker(uint32_t marker_id, int64_t sample);
  void remove_marker(uint32_t marker_id);
  uint32_t add_measure(NewMeasure m);
  // `channel`: none keeps the measure's channel and generator flag.
  void move_measure(uint32_t measure_id, int64_t sample_a, int64_t sample_b,
                    std::optional<std::pair<uint16_t, bool>> channel);
  void set_measure_kinds(uint32_t measure_id, std::span<const std::string> kinds,
                         std::optional<uint8_t> time_precision, std::optional<uint8_t> freq_precision);
  void remove_measure(uint32_t measure_id);
  void clear_measures();
  void clear_annotations();

  // The overlay editor. start_overlay: a refusal text, or none when opened.
  std::optional<std::string> start_overlay();
  bool overlay_draw(uint16_t channel, bool generator, int64_t start, int64_t end, OverlayLevel level) {
    return overlay_.draw(channel, generator, start, end, level);
  }
  bool overlay_move_edge(uint16_t channel, bool generator, uint32_t index, int64_t sample, bool shift_right) {
    return overlay_.move_edge(channel, generator, index, sample, shift_right);
  }
  bool overlay_undo() { return overlay_.undo(); }
  bool overlay_redo() { return overlay_.redo(); }
  std::optional<OverlaySession> overlay_copy() const { return overlay_.copy(); }
  // The job "overlay" (the caller holds the job slot): rebuilds the edited
  // rows; none on success, else the error text. Stops between rows when
  // `stop` is raised.
  std::optional<std::string> apply_overlay(const std::stop_token& stop);
  void send_annotations() { annotations_.announce(); }
  void recompute_measures();
  void compute_measure(uint32_t measure_id);
  // The generation rows changed: dirty, announced, their measures again.
  void generation_rows_changed();
  // Puts the stores in place of the listed generator rows, as such a change.
  void set_generator_rows(std::vector<std::pair<uint16_t, TrsStoreRef>> stores);
  bool pattern_running() const;
  std::string pattern_generator_message() const;
  // The pattern generator's slot (pattern_slot.cpp). Each change marks the
  // workspace dirty; none broadcasts (the caller sends the message).
  void remove_pattern();
  // The attached generator's form as `script_gui`, or the refusal.
  server_msg::ScriptGui pattern_config(uint32_t request_id) const;
  // (file name, script text) of the attached generator.
  std::optional<std::pair<std::string, std::string>> pattern_script() const;
  // The most recent device generation is paused on the device.
  bool pattern_paused() const;
  // Restarts it; the outcome goes to the workspace log.
  void resume_pattern();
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

  // Pace of demo captures and of open retries (tests make them faster).
  demo::Pacing demo_pacing;
  std::chrono::milliseconds open_retry_pause{300};

 private:
  const EnvironmentRef env_;

  // "capture stop [...] requested (was ...)", written after the stop.
  void log_stop(uint8_t was);
  // The run summaries of the current session are made in the background.
  void kick_summaries();

  Events events_{kEventCapacity};
  EventLog log_;
  Guarded<WorkspaceDevice> device_;
  CaptureController capture_;
  CaptureConfig config_;
  AnnotationsService annotations_{[this](std::string text) { send(std::move(text)); }};
  OverlayService overlay_;
  GenerationService generation_;
  ScriptsService scripts_;
  FileState file_;
  JobSlot jobs_;
  std::stop_source device_stop_;
  std::atomic<uint64_t> clients_{0};
  MeasureQueue measures_;
  RunSummaries summaries_;
  // Last: the work is stopped and joined before the parts it uses go.
  Gate gate_;
};

using WorkspaceRef = std::shared_ptr<Workspace>;

void extend_texts(std::vector<std::string>& out, std::span<const std::string> texts);

}  // namespace quarvel
