// The requests that decide which workspace a connection works on and act on
// workspaces as a whole.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

// Makes `ws` the connection's current workspace: the previous one is let go
// first (also when it is `ws`), the new one's client count raised, its
// events followed, and its opening messages sent.
Handled make_current(ConnectionSession& s, const WorkspaceRef& ws);

Handled open_workspace(ConnectionSession& s, req::OpenWorkspace& r, std::string_view raw);
Handled cancel_io(ConnectionSession& s, req::CancelIo& r, std::string_view raw);
Handled duplicate_workspace(ConnectionSession& s, req::DuplicateWorkspace& r, std::string_view raw);
Handled set_ui_state(ConnectionSession& s, req::SetUiState& r, std::string_view raw);
Handled workspace_list(ConnectionSession& s, req::WorkspaceList& r, std::string_view raw);
Handled close_workspace(ConnectionSession& s, req::CloseWorkspace& r, std::string_view raw);
Handled shutdown(ConnectionSession& s, req::Shutdown& r, std::string_view raw);

}  // namespace quarvel::session
