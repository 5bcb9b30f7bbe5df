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
#include "protocol/records/capture_request.h"
#include "script/script_context.h"
#include "workspace/analysis_parts.h"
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
  std::optional<CaptureSession> session() const { return session_.copy(); }
  // Puts a finished or running session in place of the current one (the
  // previous one's stores stay readable by whoever holds them).
  void set_session(std::optional<CaptureSession> s) { session_.set(std::move(s)); }
  CaptureRequest capture_request() const { return capture_request_.copy(); }

  std::optional<int64_t> next_transition(uint16_t channel, int64_t from, int8_t direction, bool generator) const;
  std::vector<uint8_t> tile(const TileRequest& req) const;

  // Scripts.
  std::vector<std::string> script_files_in_use() const;
  void grant_file_access(std::string_view file_name);
  script::ScriptContext script_context() const;
  script::ScriptContext builder_context() const;

  // Generator channels.
  std::optional<TrsStoreRef> generator_channel(uint16_t channel) const;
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
  Guarded<std::optional<CaptureSession>>& capture_slot() { return session_; }
  Guarded<WorkspaceDevice>& device_slot() { return device_; }
  Guarded<CaptureGeometry>& geometry() { return geometry_; }
  const Events& events() const { return events_; }

  const uint64_t id;
  const std::shared_ptr<std::atomic<uint64_t>> data_gen = std::make_shared<std::atomic<uint64_t>>(0);
  const SharedFlag io_cancel = std::make_shared<std::atomic<bool>>(false);
  const SharedFlag job_running = std::make_shared<std::atomic<bool>>(false);
  const SharedFlag export_cancel = std::make_shared<std::atomic<bool>>(false);
  const SharedFlag device_updating = std::make_shared<std::atomic<bool>>(false);
  const SharedFlag device_cancel = std::make_shared<std::atomic<bool>>(false);
  std::atomic<uint64_t> clients{0};
  std::atomic<uint32_t> next_decoder_id{1};
  std::atomic<uint32_t> trigger_count{0};
  std::atomic<bool> capture_starting{false};
  std::atomic<bool> device_starting{false};
  std::atomic<bool> generate_on_trigger{true};
  std::atomic<bool> preview_running{false};
  std::atomic<bool> dirty{false};
  std::atomic<bool> legacy{false};
  std::atomic<bool> firmware_check_done{false};

 private:
  Events events_{kEventCapacity};
  EventLog log_;
  Guarded<WorkspaceDevice> device_;
  Guarded<std::optional<CaptureSession>> session_;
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
