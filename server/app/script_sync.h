// The online side of the library's background work: the start-up check
// (first-run download or list refresh), the script sync thread and the
// online catalogue refresh. All run on the server's gate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/server_state.h"

namespace quarvel::app {

// Fetches the online list through the current proxy, stores it in the cache
// on success and sends online_scripts (the entries or the error) to every
// client. Returns the entries, or the error's display text.
std::optional<std::vector<OnlineScript>> fetch_online_catalogue(ServerState& state, std::uint32_t id,
                                                                std::string* error = nullptr,
                                                                std::stop_token stop = {});

void start_catalogue_check(std::shared_ptr<ServerState> state);
// Does nothing while a sync runs.
void spawn_script_sync(std::shared_ptr<ServerState> state);
void spawn_online_catalogue_refresh(std::shared_ptr<ServerState> state, std::uint32_t id);

void send_script_sync(ServerState& state, ScriptSyncStatus status, std::uint32_t downloaded = 0,
                      std::uint32_t updated = 0, std::uint32_t skipped = 0, std::uint32_t failed = 0,
                      std::optional<std::string> error = std::nullopt);

OnlineScriptEntry to_wire(const OnlineScript& s);

}  // namespace quarvel::app
