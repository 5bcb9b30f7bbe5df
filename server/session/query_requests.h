// The queries over a workspace's decoder output and capture: each answers
// the requesting connection only, from the connection task, and changes
// nothing.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled detect_baud(ConnectionSession& s, req::DetectBaud& r, std::string_view raw);
Handled items(ConnectionSession& s, req::Items& r, std::string_view raw);
Handled hex_page(ConnectionSession& s, req::HexPage& r, std::string_view raw);
Handled packet_page(ConnectionSession& s, req::PacketPage& r, std::string_view raw);
Handled packet_groups(ConnectionSession& s, req::PacketGroups& r, std::string_view raw);
Handled items_page(ConnectionSession& s, req::ItemsPage& r, std::string_view raw);
Handled hex_page_merged(ConnectionSession& s, req::HexPageMerged& r, std::string_view raw);
Handled hex_find(ConnectionSession& s, req::HexFind& r, std::string_view raw);
Handled vacs(ConnectionSession& s, req::Vacs& r, std::string_view raw);
Handled vac_tile(ConnectionSession& s, req::VacTile& r, std::string_view raw);

}  // namespace quarvel::session
