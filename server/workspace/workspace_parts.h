// The parts of a workspace: its environment, events and log, device, and the
// services, each with its own ranked lock that only the service takes (the
// capture lock outermost, the capture setup stored inside it, every other
// part alone, the event log innermost; builds with assertions abort on a
// wrong order). Changes clients must see in order are broadcast from under
// the part's lock; work that needs several parts takes a copy of one, lets
// go, then asks the next.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/broadcast.h"
#include "core/guarded.h"
#include "workspace/annotations_service.h"
#include "workspace/capture_config.h"
#include "workspace/capture_state.h"
#include "workspace/environment.h"
#include "workspace/event_log.h"
#include "workspace/file_state.h"
#include "workspace/generation_service.h"
#include "workspace/job_slot.h"
#include "workspace/overlay_service.h"
#include "workspace/scripts_service.h"
#include "workspace/workspace_device.h"

namespace quarvel {

class WorkspaceParts {
 public:
  static constexpr size_t kEventCapacity = 256;
  using Events = Broadcast<SharedText>;

  // `env` must not be null.
  WorkspaceParts(EnvironmentRef env, WorkspaceDevice device, CaptureGeometry geometry);
  WorkspaceParts(const WorkspaceParts&) = delete;
  WorkspaceParts& operator=(const WorkspaceParts&) = delete;

  // The subsystems this workspace calls; fixed for its lifetime.
  const WorkspaceEnvironment& environment() const { return *env_; }
  const EnvironmentRef& environment_ref() const { return env_; }

  // Broadcasts and the event log.
  Events::Receiver subscribe() { return events_.subscribe(); }
  const Events& events() const { return events_; }
  void send(std::string text);  // never waits; dropped without clients
  // The server log, the event log and the clients; `to_server_log` false
  // leaves out the server log (a script run that wrote more than it may).
  void log(std::string_view message, bool to_server_log = true);
  void clear_log();
  const EventLog& event_log() const { return log_; }

  // The device; read or edited in place under its lock.
  WorkspaceDevice device() const { return device_.copy(); }
  decltype(auto) with_device(auto&& f) const { return device_.with(std::forward<decltype(f)>(f)); }
  decltype(auto) with_device(auto&& f) { return device_.with(std::forward<decltype(f)>(f)); }

  // The services.
  CaptureController& capture() { return capture_; }
  const CaptureController& capture() const { return capture_; }
  CaptureConfig& config() { return config_; }
  const CaptureConfig& config() const { return config_; }
  AnnotationsService& annotations() { return annotations_; }
  const AnnotationsService& annotations() const { return annotations_; }
  OverlayService& overlay() { return overlay_; }
  const OverlayService& overlay() const { return overlay_; }
  GenerationService& generation() { return generation_; }
  const GenerationService& generation() const { return generation_; }
  ScriptsService& scripts() { return scripts_; }
  const ScriptsService& scripts() const { return scripts_; }
  FileState& file() { return file_; }
  const FileState& file() const { return file_; }
  JobSlot& jobs() { return jobs_; }
  const JobSlot& jobs() const { return jobs_; }

 private:
  const EnvironmentRef env_;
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
};

}  // namespace quarvel
