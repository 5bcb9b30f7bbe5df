// `export_csv`: the workspace's exclusive job "export", run on the blocking
// pool inside the server's gate; it reports to every client of the
// workspace through io_progress and io_done.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

inline constexpr std::string_view kExportRunning = "another export of this workspace is already running.";

Handled export_csv(ConnectionSession& s, req::ExportCsv& r, std::string_view raw);

}  // namespace quarvel::session
