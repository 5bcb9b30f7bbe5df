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
#include <string>
#include <vector>

#include "core/broadcast.h"
#include "core/gate.h"
#include "core/guarded.h"
#include "protocol/server_msg_script.h"
#include "app/catalogue_wake.h"
#include "app/recovered_sources.h"
#include "app/server_records.h"
#include "app/server_stop.h"
#include "app/workspace_lifecycle.h"

namespace quarvel::app {

// The server-wide event channel: finished message texts for every client.
using ServerEvents = Broadcast<SharedText>;
inline constexpr size_t kServerEventCapacity = 64;

// Every member has its default, so that a designated initializer may name
// only what it sets.
struct ServerStateInit {
  std::filesystem::path library_dir{};
  std::filesystem::path autosave_dir{};
  std::filesystem::path logs_dir{};
  std::string connection_secret{};  // what a connection must present (connection_secret.h)
  std::optional<std::filesystem::path> vscode_path{};
  uint64_t workspace_id_seed = 1;
  std::vector<RecoverableAutosave> recovered{};
  std::vector<CrashEntry> pending_crashes{};
  EnvironmentRef environment{};  // null: an empty one
};

struct ServerState {
  explicit ServerState(ServerStateInit init);

  // Fixed when the state is built.
  const std::filesystem::path library_dir;
  const std::filesystem::path autosave_dir;
  const std::filesystem::path logs_dir;
  const std::string connection_secret;
  const std::optional<std::filesystem::path> vscode_path;
  // What every workspace of this server is handed (devices, scripts, runtime).
  const EnvironmentRef environment;
  ServerEvents events{kServerEventCapacity};  // multi-producer: no lock

  Guarded<std::vector<HwDeviceInfo>> devices;  // written by the hot-plug monitor only
  Guarded<std::vector<LibraryScriptInfo>> scripts;  // the library catalogue, replaced by its watcher
  Guarded<std::vector<OnlineScript>> online_catalogue;
  WorkspaceRegistry workspaces;
  std::atomic<uint64_t> next_workspace_id;
  Guarded<AutosaveSettings> autosave;
  Guarded<ProxySettings> proxy;
  Guarded<std::vector<RecoverableAutosave>> recovered;
  RecoveredSources recovered_sources;  // loaded autosaves kept until their workspace is safe
  Guarded<std::vector<CrashEntry>> pending_crashes;
  std::atomic<bool> monitor_active{true};
  std::atomic<bool> sync_running{false};
  CatalogueWake catalogue_wake;  // pokes the catalogue watcher
  // The server's own background work (jobs of the connections, server-wide
  // threads), ended and joined when the server stops.
  Gate gate;
  // Asked by a signal or the shutdown request; knows the live connections.
  ServerStop stop;

  // The id of a new workspace (duplicates included): ids never repeat in a run.
  uint64_t take_workspace_id() { return next_workspace_id.fetch_add(1); }
};

// A random odd number below 2^48: bits 1 to 47 of a random 64-bit value, bit 0
// set, so ids differ from one run to the next.
uint64_t random_id_seed();
uint64_t id_seed_from(uint64_t random_bits);

}  // namespace quarvel::app
