// The decoder requests: forms (script_gui, decoder_config), instances
// (add_decoder, update_decoder, remove_decoder) and their decoding
// (relaunch_decoder, stop_decoder). Script evaluations run on the blocking
// pool inside the server's gate; the connection waits for them.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled script_gui(ConnectionSession& s, req::ScriptGui& r, std::string_view raw);
Handled add_decoder(ConnectionSession& s, req::AddDecoder& r, std::string_view raw);
Handled update_decoder(ConnectionSession& s, req::UpdateDecoder& r, std::string_view raw);
Handled decoder_config(ConnectionSession& s, req::DecoderConfig& r, std::string_view raw);
Handled remove_decoder(ConnectionSession& s, req::RemoveDecoder& r, std::string_view raw);
Handled relaunch_decoder(ConnectionSession& s, req::RelaunchDecoder& r, std::string_view raw);
Handled stop_decoder(ConnectionSession& s, req::StopDecoder& r, std::string_view raw);

}  // namespace quarvel::session
