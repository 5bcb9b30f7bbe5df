// The dispatch of one request text: the three gates in their order, then the
// handler of the request's kind from the one table in tag order.
#pragma once

#include <cstddef>
#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

inline constexpr std::string_view kNoWorkspaceMessage =
    "This command acts on a workspace; open or attach to one first with open_workspace.";
inline constexpr std::string_view kNotAvailableCode = "not_available";

// The gates of kind `index` (its position in ClientMsg).
bool request_needs_workspace(std::size_t index);
bool request_is_busy_gated(std::size_t index);
// Whether this build has the subsystem that serves the kind.
bool request_is_served(std::size_t index);

// The honest answer to a request this build cannot serve.
std::string not_available_message(std::string_view tag);

// Reads `text` as a request and answers it: bad_message, busy or
// no_workspace from the gates, else whatever its handler sends.
Handled handle_request_text(ConnectionSession& session, std::string_view text);

}  // namespace quarvel::session
