// Requests answered from the server's own lists and the model table, and
// the workspace log.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled list_devices(ConnectionSession& s, req::ListDevices& r, std::string_view raw);
Handled device_capabilities(ConnectionSession& s, req::DeviceCapabilities& r, std::string_view raw);
Handled clear_log(ConnectionSession& s, req::ClearLog& r, std::string_view raw);

}  // namespace quarvel::session
