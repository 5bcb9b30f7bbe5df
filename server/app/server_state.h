// The one record of server-wide state, shared by every connection task,
// background thread and job. Each part that changes has a lock of its own,
// held only while that part is read, copied or replaced; no operation holds
// two of them at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/server_events.h"
#include "app/server_records.h"
#include "app/workspace_registry.h"

namespace quarvel {
class Workspace;  // the workspace object lives in server/workspace/
}

namespace quarvel::app {

using WorkspaceRegistry = BasicWorkspaceRegistry<Workspace>;

// A value with a lock of its own.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T v) : value_(std::move(v)) {}
  T copy() const {
    std::lock_guard lock(lock_);
    return value_;
  }
  void replace(T v) {
    std::lock_guard lock(lock_);
    value_ = std::move(v);
  }
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(lock_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  auto with(F&& f) const {
    std::lock_guard lock(lock_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex lock_;
  T value_{};
};

struct ServerStateInit {
  std::filesystem::path library_dir;
  std::filesystem::path autosave_dir;
  std::filesystem::path logs_dir;
  std::optional<std::filesystem::path> vscode_path;
  std::shared_ptr<ServerEventChannel> events;
  uint64_t workspace_id_seed = 1;
  std::vector<RecoverableAutosave> recovered;
  std::vector<CrashEntry> pending_crashes;
};

struct ServerState {
  explicit ServerState(ServerStateInit init);

  // Fixed when the state is built.
  const std::filesystem::path library_dir;
  const std::filesystem::path autosave_dir;
  const std::filesystem::path logs_dir;
  const std::optional<std::filesystem::path> vscode_path;
  const std::shared_ptr<ServerEventChannel> events;  // multi-producer: no lock

  Guarded<std::vector<HwDeviceInfo>> devices;  // written by the hot-plug monitor only
  Guarded<std::vector<OnlineScript>> online_catalogue;
  WorkspaceRegistry workspaces;
  std::atomic<uint64_t> next_workspace_id;
  Guarded<AutosaveSettings> autosave;
  Guarded<ProxySettings> proxy;
  Guarded<std::vector<RecoverableAutosave>> recovered;
  Guarded<std::vector<CrashEntry>> pending_crashes;
  std::atomic<bool> monitor_active{true};
  std::atomic<bool> sync_running{false};

  // The id of a new workspace (duplicates included): ids never repeat in a run.
  uint64_t take_workspace_id() { return next_workspace_id.fetch_add(1); }
};

// A random odd number below 2^48: bits 1 to 47 of a random 64-bit value, bit 0
// set, so ids differ from one run to the next.
uint64_t random_id_seed();
uint64_t id_seed_from(uint64_t random_bits);

}  // namespace quarvel::app
