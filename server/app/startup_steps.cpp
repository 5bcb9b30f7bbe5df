/*
 * Connects server start-up to the subsystems that do the work: logging and crash records, autosave
 * recovery, the environment handed to workspaces, and two background activities. The environment
 * is built from the runtime and becomes part of the server state; the monitor and the autosave
 * ticker then start from a shared pointer to that state.
 */
#include "app/startup_steps.h"

#include <fmt/format.h>

#include "app/autosave.h"
#include "app/crash_hook.h"
#include "app/crash_records.h"
#include "app/hotplug_monitor.h"

#include "core/folders.h"
#include "core/log.h"
#include "hw/registry/driver_registry.h"
#include "hw/driver/env_switches.h"
#include "hw/transports/ftdi/d3xx.h"
#include "hw/model_table/model_table.h"
#include "hw/registry/transport_links.h"
#include "script/builder/builder_engine.h"
#include "scriptlib/editor.h"
#include "scriptlib/file_access.h"
#include "script/pattern/pattern_run.h"
#include "project/archive/save_target.h"
#include "instances/library_instances.h"

namespace quarvel::app {

void init_diagnostics(std::string_view version, std::string_view commit, std::string_view date) {
  auto folder = logs_dir();
  import_raw_records(folder);
  auto opened = open_log(folder);
  if (!opened) {
    log_info("log: {} unusable ({}) — console only", folder.string(), opened.error().message());
    // Without a log the server still runs, but the crash hook below is not installed.
    return;
  }
  install_crash_hook(fmt::format("{} ({} {})", version, commit, date), folder);
  log_info("log: {}", opened->string());
}

std::vector<RecoverableAutosave> list_recoverable_autosaves(const std::filesystem::path& autosave_dir) {
  // What autosaves killed mid-write left; no save runs yet.
  project::remove_leftover_temporaries(autosave_dir);
  return count_recoverable_autosaves(autosave_dir);
}

std::optional<std::filesystem::path> find_vscode() { return scriptlib::find_vscode(); }

EnvironmentRef workspace_environment(Runtime& runtime) {
  auto env = std::make_shared<WorkspaceEnvironment>();
  // The D3XX trace follows QUARVEL_D3XX_TRACE.
  hw::d3xx::set_trace_level_source(&hw::d3xx::trace_level);
  // One table is shared by the environment and the driver registry, so both work from the same
  // models.
  auto table = std::make_shared<const hw::BuiltInModelTable>();
  env->model_table = table;
  // Each family's link over the machine's own transport.
  env->drivers = std::make_shared<const hw::DriverRegistry>(table, hw::transport_links(hw::system_transports()));
  env->builder_engine = std::make_shared<script::ScriptBuilderEngine>();
  env->runtime = RuntimeHandle::of(runtime, "capture");
  env->file_grants = std::make_shared<scriptlib::LedgerFileGrants>();
  env->pattern_engine = std::make_shared<script::ScriptPatternEngine>();
  // Takes the grants stored two lines above, so those must be created first; both then share one
  // ledger.
  env->script_instances = std::make_shared<LibraryScriptInstances>(env->file_grants);
  return env;
}

void start_hotplug_monitor(std::shared_ptr<ServerState> state) {
  // Fetched before the call, because `state` is moved from there and the order in which arguments
  // are evaluated is not fixed.
  auto drivers = state->environment->drivers;
  start_hotplug_monitor(std::move(state), std::move(drivers));
}

void spawn_autosave_ticker(Runtime&, std::shared_ptr<ServerState> state) {
  // A thread of the server's gate rather than a runtime task: the archive
  // writing it waits for is blocking work.
  ServerState* raw = state.get();
  // A failed start is only logged: the server goes on without periodic autosaves.
  if (!raw->gate.spawn("autosave", [state = std::move(state)](const Gate::Pass& pass) {
        run_autosave_ticker(*state, pass.token());
      }))
    log_info("autosave: no thread could be started");
}

}  // namespace quarvel::app
