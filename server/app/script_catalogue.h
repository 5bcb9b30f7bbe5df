// The catalogue watcher: keeps the server's list of library scripts in step
// with the library folder and tells every client when it changed.
#pragma once

#include <memory>
#include <vector>

#include "protocol/server_msg_script.h"
#include "scriptlib/script_header.h"
#include "app/server_state.h"

namespace quarvel::app {

LibraryScriptInfo to_library_info(const scriptlib::ScriptInfo& info);

// Field-by-field equality of two scans.
bool same_scan(const std::vector<scriptlib::ScriptInfo>& a, const std::vector<scriptlib::ScriptInfo>& b);

// Starts the watcher on the server's gate; it rescans every 2 seconds and at
// once after a poke.
void start_catalogue_watcher(std::shared_ptr<ServerState> state);

// Pokes the watcher so a change reaches the clients at once.
void notify_library_changed(ServerState& state);

}  // namespace quarvel::app
