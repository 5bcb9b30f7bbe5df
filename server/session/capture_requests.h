// Starting and stopping captures and fetching captured data for the
// waveform view. All are served on the connection task; answers go to the
// requesting connection only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled start_capture(ConnectionSession& s, req::StartCapture& r, std::string_view raw);
Handled stop_capture(ConnectionSession& s, req::StopCapture& r, std::string_view raw);
Handled tile(ConnectionSession& s, req::Tile& r, std::string_view raw);
Handled next_transition(ConnectionSession& s, req::NextTransition& r, std::string_view raw);
Handled transitions(ConnectionSession& s, req::Transitions& r, std::string_view raw);

// "tile id=… spp=… w=… ch=… render=…µs send=…µs": spp rounded to a whole
// number, the width as requested.
std::string tile_log_line(const req::Tile& r, uint64_t render_us, uint64_t send_us);

}  // namespace quarvel::session
