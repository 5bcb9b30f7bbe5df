// The autosave settings and the discarding of recoverable autosaves.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled set_autosave(ConnectionSession& s, req::SetAutosave& r, std::string_view raw);
Handled discard_autosaves(ConnectionSession& s, req::DiscardAutosaves& r, std::string_view raw);

}  // namespace quarvel::session
