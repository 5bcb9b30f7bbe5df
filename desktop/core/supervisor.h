// Supervision of the local quarvel-server child: started unless a remote
// server is chosen or something already answers on the port, probed once a
// second, restarted when it dies or freezes, held back while its port is
// taken. GTK-free: the desktop program and the tests drive the same class.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/child_process.h"
#include "desktop/core/clock.h"

namespace quarvel::desktop {

enum class SupervisorState : uint8_t { PortTaken = 0, Frozen = 1, Supervising = 2 };

inline constexpr std::chrono::seconds kTickPeriod{1};

// When the tick after one that began at `last_tick_start` begins: a period after its start, so that a
// probe's wait is not added to the period, and at once when the tick took longer.
Clock::TimePoint next_tick_at(Clock::TimePoint last_tick_start, Clock::TimePoint now);

// The `blocked` text of server_state.
std::string_view blocked_text(SupervisorState s);

struct SupervisorConfig {
  std::string program;                                 // the server program
  std::optional<std::filesystem::path> resource_folder;
  std::filesystem::path data_dir;                      // handed over as QUARVEL_DATA_DIR
  uint16_t port = 4911;
  bool remote = false;
};

struct SupervisorDeps {
  std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  std::function<bool(uint16_t)> probe;      // WebSocket upgrade answered
  std::function<bool(uint16_t)> port_held;  // the server could not listen on it now
  std::function<void(std::string_view)> log;  // one diagnostic line
};

// Real probes (presenting the connection secret of `data_dir`) and standard
// error.
SupervisorDeps default_supervisor_deps(const std::filesystem::path& data_dir);

class ServerSupervisor {
 public:
  ServerSupervisor(SupervisorConfig config, SupervisorDeps deps);

  // One look at the server, with the lock held throughout.
  void tick();
  // Kills, waits for and releases the held child; state and counters stay.
  void stop_server();
  // The page judged the connection dead: honoured only for a child the supervisor's own last probe
  // found silent, started at least 4 s before.
  void forced_restart();
  // The supervisor's share of set_server_target (the state files are the
  // caller's).
  void set_target(bool remote, uint16_t port);

  struct Snapshot {
    bool owned;
    uint16_t port;
    SupervisorState state;
    bool remote;
    std::optional<pid_t> child_pid;
  };
  Snapshot snapshot();

 private:
  void tick_locked();
  void spawn_server();
  void respawn_server();
  void crash_record(std::string_view text);
  int64_t whole_seconds_since(Clock::TimePoint t);

  const SupervisorConfig config_;
  const SupervisorDeps deps_;
  std::mutex m_;
  std::optional<ChildProcess> child_;
  Clock::TimePoint last_start_;
  Clock::TimePoint last_forced_restart_;
  uint32_t probe_failures_ = 0;
  uint32_t quick_exits_ = 0;
  uint32_t frozen_restarts_ = 0;
  uint16_t port_;
  bool remote_;
  SupervisorState state_ = SupervisorState::Supervising;
};

}  // namespace quarvel::desktop
