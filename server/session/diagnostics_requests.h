// The diagnostics requests: the report, its sending and the acknowledgement
// of crash records.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled fetch_report(ConnectionSession& s, req::FetchReport& r, std::string_view raw);
Handled send_report(ConnectionSession& s, req::SendReport& r, std::string_view raw);
Handled acknowledge_crashes(ConnectionSession& s, req::AcknowledgeCrashes& r, std::string_view raw);

}  // namespace quarvel::session
