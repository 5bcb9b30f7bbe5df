// The requests on a workspace's pattern generator that need no script run
// of their own: previewing it and switching it on or off.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled preview_pattern(ConnectionSession& s, req::PreviewPattern& r, std::string_view raw);
Handled set_pattern_enabled(ConnectionSession& s, req::SetPatternEnabled& r, std::string_view raw);

}  // namespace quarvel::session
