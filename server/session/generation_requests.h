// The generator-row requests served here: fill_generation_channel.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

// A refusal is an error reply with the code "generation"; success answers
// nothing (every client gets the new generation message).
Handled fill_generation_channel(ConnectionSession& s, req::FillGenerationChannel& r, std::string_view raw);

}  // namespace quarvel::session
