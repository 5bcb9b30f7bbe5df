// The start-up steps whose subsystems live elsewhere or come later: each is
// called here in start-up order and completed by the component that owns it.
// Until then each does the least that is true: nothing is started, nothing
// is found, and the hot-plug flag says the monitor does not run.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "app/server_records.h"
#include "app/server_state.h"
#include "app/crash_records.h"

namespace quarvel::app {

// Imports the desktop program's crash records, opens the log and installs the
// crash hook (not when the log cannot be opened).
void init_diagnostics(std::string_view version, std::string_view commit, std::string_view date);

// Autosave files that can be recovered.
std::vector<RecoverableAutosave> list_recoverable_autosaves(const std::filesystem::path& autosave_dir);

// The external editor's program found on PATH, or none.
std::optional<std::filesystem::path> find_vscode();

// What every workspace is handed: the server's runtime (captures start on its
// blocking pool and follow on its timers) and the subsystems present in this
// build. Today: no model table, drivers or script engine.
EnvironmentRef workspace_environment(Runtime& runtime);

// Background work started with a share of the state. The monitor and the
// autosave ticker run on the server's gate (the catalogue watcher and check
// live in script_catalogue.h and script_sync.h).
void start_hotplug_monitor(std::shared_ptr<ServerState> state);
void spawn_autosave_ticker(Runtime& runtime, std::shared_ptr<ServerState> state);

}  // namespace quarvel::app
