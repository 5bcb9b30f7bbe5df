#include "desktop/core/supervisor.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "desktop/core/connection_secret.h"
#include "desktop/core/diag.h"
#include "desktop/core/loopback.h"
#include "desktop/core/state_files.h"

namespace quarvel::desktop {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kProbeFailuresBeforeRestart = 4;
constexpr uint32_t kFrozenRestartsBeforeGivingUp = 3;
constexpr int64_t kQuickExitSeconds = 2;  // noticed within this many whole seconds
constexpr int64_t kMaxDelaySeconds = 15;
constexpr int64_t kForcedRestartGuardSeconds = 4;
// The server's exit codes of a refused start (its StartRefusal): the port's,
// and those a restart cannot mend, each said as it is.
constexpr uint32_t kPortTakenExitCode = 3;

const char* refusal_reason(uint32_t code) {
  switch (code) {
    case 4: return "its listen address cannot be read";
    case 5: return "it cannot listen on the port";
    case 6: return "it cannot keep the connection secret in the data folder";
    case 7: return "another Quarvel server uses its data folder";
    default: return nullptr;
  }
}

uint32_t saturating_inc(uint32_t v) { return v == UINT32_MAX ? v : v + 1; }

// The earliest representable time when the clock cannot go back that far.
Clock::TimePoint back_by(Clock::TimePoint now, std::chrono::seconds d) {
  if (now - Clock::TimePoint::min() < d) return Clock::TimePoint::min();
  return now - d;
}

}  // namespace

Clock::TimePoint next_tick_at(Clock::TimePoint last_tick_start, Clock::TimePoint now) {
  return std::max(last_tick_start + kTickPeriod, now);
}

std::string_view blocked_text(SupervisorState s) {
  switch (s) {
    case SupervisorState::PortTaken: return "port_taken";
    case SupervisorState::Frozen: return "frozen";
    case SupervisorState::Supervising: return "";
  }
  return "";
}

SupervisorDeps default_supervisor_deps(const std::filesystem::path& data_dir) {
  SupervisorDeps d;
  // Read at every probe: the server writes it when it starts.
  d.probe = [data_dir](uint16_t port) {
    return probe_websocket(port, {}, secret_target(read_connection_secret(data_dir)));
  };
  // Only a bind tells: a holder that accepts no connection fails every connect.
  d.port_held = [](uint16_t port) { return !port_can_listen(port); };
  d.log = [](std::string_view line) { diag_line(line); };
  return d;
}

ServerSupervisor::ServerSupervisor(SupervisorConfig config, SupervisorDeps deps)
    : config_(std::move(config)), deps_(std::move(deps)), port_(config_.port), remote_(config_.remote) {
  const auto now = deps_.clock->now();
  // So that the first tick starts a server at once and the first forced
  // restart is honoured.
  last_start_ = back_by(now, 15s);
  last_forced_restart_ = back_by(now, 4s);
}

int64_t ServerSupervisor::whole_seconds_since(Clock::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(deps_.clock->now() - t).count();
}

void ServerSupervisor::tick() {
  std::lock_guard lock(m_);
  tick_locked();
}

void ServerSupervisor::tick_locked() {
  if (remote_) return;
  if (state_ == SupervisorState::PortTaken) {
    if (deps_.port_held(port_)) return;
    deps_.log("server: the port is free again, starting");
    state_ = SupervisorState::Supervising;
    quick_exits_ = 0;
    frozen_restarts_ = 0;
  } else if (state_ == SupervisorState::Frozen) {
    return;
  }

  if (child_) {
    if (auto status = child_->try_wait()) {
      quick_exits_ = whole_seconds_since(last_start_) <= kQuickExitSeconds ? saturating_inc(quick_exits_) : 0;
      const auto* code = std::get_if<ExitedWithCode>(&*status);
      if (code && code->code == kPortTakenExitCode) {
        deps_.log("server: port " + std::to_string(port_) + " is taken, not restarting");
        state_ = SupervisorState::PortTaken;
        child_.reset();
        return;
      }
      const std::string text = describe(*status);
      if (const char* reason = code ? refusal_reason(code->code) : nullptr) {
        // No crash: the server said why in its log. Quick exits space the tries.
        deps_.log("server: refused to start, " + std::string(reason) + " (" + text + "), trying again");
      } else {
        deps_.log("server: unexpected exit (" + text + "), restarting");
        if (!(code && code->code == 0)) crash_record("exited unexpectedly (" + text + "), with no panic behind it");
      }
      child_.reset();
    } else {
      if (deps_.probe(port_)) {
        probe_failures_ = 0;
        frozen_restarts_ = 0;
        return;
      }
      probe_failures_ = saturating_inc(probe_failures_);
      if (probe_failures_ < kProbeFailuresBeforeRestart) return;
      if (frozen_restarts_ < kFrozenRestartsBeforeGivingUp) {
        deps_.log("server: frozen (no WS answer), killing and restarting");
        crash_record("stopped answering the WebSocket handshake and had to be killed");
        frozen_restarts_ = saturating_inc(frozen_restarts_);
        respawn_server();
        return;
      }
      deps_.log("server: " + std::to_string(frozen_restarts_) + " restarts changed nothing, giving up");
      state_ = SupervisorState::Frozen;
      auto child = std::move(child_);
      child_.reset();
      child->kill_and_wait();
      return;
    }
  }

  const int64_t delay = std::min<int64_t>(int64_t{1} << std::min<uint32_t>(quick_exits_, 4), kMaxDelaySeconds);
  if (whole_seconds_since(last_start_) < delay) return;
  // Another server (normally one of ours started elsewhere) serves the port.
  if (deps_.probe(port_)) return;
  spawn_server();
}

void ServerSupervisor::spawn_server() {
  std::vector<std::string> overrides;
  if (config_.resource_folder) {
    overrides.push_back("QUARVEL_FTD3XX_DIR=" + config_.resource_folder->string());
    overrides.push_back("QUARVEL_FIRMWARE_DIR=" + (*config_.resource_folder / "firmware").string());
  }
  overrides.push_back("QUARVEL_DATA_DIR=" + config_.data_dir.string());
  auto started = ChildProcess::spawn(config_.program, {"--listen", "127.0.0.1:" + std::to_string(port_)},
                                     environment_with(overrides));
  if (auto* error = std::get_if<std::string>(&started)) {
    deps_.log("server not started (" + config_.program + "): " + *error);
    return;
  }
  child_.reset();
  child_.emplace(std::move(std::get<ChildProcess>(started)));
  last_start_ = deps_.clock->now();
  probe_failures_ = 0;
}

void ServerSupervisor::respawn_server() {
  if (child_) {
    auto child = std::move(child_);
    child_.reset();
    child->kill_and_wait();
  }
  spawn_server();
}

void ServerSupervisor::crash_record(std::string_view text) {
  write_crash_record(config_.data_dir, text, deps_.clock->unix_ms());
}

void ServerSupervisor::stop_server() {
  std::lock_guard lock(m_);
  if (!child_) return;
  auto child = std::move(child_);
  child_.reset();
  child->kill_and_wait();
}

void ServerSupervisor::forced_restart() {
  std::lock_guard lock(m_);
  if (state_ != SupervisorState::Supervising || !child_) return;
  if (whole_seconds_since(last_forced_restart_) < kForcedRestartGuardSeconds) return;
  // The supervisor owns the decision: it kills only a server that its own last probe found silent and
  // that has had its time to answer, never one it has just started or that answers it.
  if (probe_failures_ == 0 || whole_seconds_since(last_start_) < kForcedRestartGuardSeconds) return;
  last_forced_restart_ = deps_.clock->now();
  deps_.log("server: forced restart (the GUI judged the connection dead)");
  respawn_server();
}

void ServerSupervisor::set_target(bool remote, uint16_t port) {
  std::lock_guard lock(m_);
  remote_ = remote;
  const uint16_t old_port = port_;
  port_ = port;
  if ((remote || port != old_port) && child_) {
    auto child = std::move(child_);
    child_.reset();
    child->kill_and_wait();
  }
  if (!remote) {
    quick_exits_ = 0;
    frozen_restarts_ = 0;
    state_ = SupervisorState::Supervising;
    last_start_ = back_by(deps_.clock->now(), 15s);
  }
}

ServerSupervisor::Snapshot ServerSupervisor::snapshot() {
  std::lock_guard lock(m_);
  return {child_.has_value(), port_, state_, remote_,
          child_ ? std::optional<pid_t>(child_->pid()) : std::nullopt};
}

}  // namespace quarvel::desktop
