// The six messages every connection receives first, in this order:
// server_info, hw_devices (id null), scripts, autosave_state, proxy_state and
// crash_state. Each is built only when the previous one has been sent.
//
// And what a connection sends its client after it fell so far behind that
// events were lost: the current state the lost events would have told.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/server_state.h"
#include "workspace/workspace.h"

namespace quarvel::session {

inline constexpr size_t kOpeningMessages = 6;

// The text of opening message `index` (0 to 5), from the state as it is now.
std::string opening_message(const app::ServerState& state, size_t index);

// After the server's event channel lagged: the opening messages from
// hw_devices on, built now.
std::vector<std::string> server_catch_up(const app::ServerState& state);

// After the workspace's event channel lagged: what a client that attaches
// now is sent, with the capture's `state` in place of `hello` (the client
// knows the workspace already).
std::vector<std::string> workspace_catch_up(Workspace& ws);

}  // namespace quarvel::session
