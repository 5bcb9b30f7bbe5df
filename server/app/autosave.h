// Autosave: a ticker on the server's gate writes every workspace with
// unsaved changes to its own archive in the autosave folder at the chosen
// interval; at start the archives found there are offered for recovery.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

#include "app/server_records.h"
#include "app/server_state.h"

namespace quarvel::app {

inline constexpr std::chrono::seconds kAutosaveTick{5};

// Every ".quarv" archive of the folder that opens, oldest first by its
// last-write minute.
std::vector<RecoverableAutosave> count_recoverable_autosaves(const std::filesystem::path& folder);

// A client's set_autosave: interval at least 30 s, limit at least 1 MiB.
AutosaveSettings autosave_settings_from(bool enabled, uint32_t interval_s, uint32_t max_mb);

// One pass over every registered workspace: dirty, idle workspaces within
// the size limit are written, one after the other.
void autosave_pass(ServerState& state, const AutosaveSettings& settings);

// Writes one workspace's autosave file, logging the outcome to its log.
bool autosave_workspace(const std::filesystem::path& folder, Workspace& ws);

// Takes the recoverable list out and deletes its files (only those inside
// the autosave folder).
void discard_autosaves(ServerState& state);

// The ticker's body: wakes every tick until `stop`, running a pass when one
// is due.
void run_autosave_ticker(ServerState& state, const std::stop_token& stop);

}  // namespace quarvel::app
