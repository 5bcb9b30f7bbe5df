#include "session/query_requests.h"

#include <vector>

#include "protocol/server_msg.h"
#include "workspace/query.h"

namespace quarvel::session {
namespace {

// Temporaries stay out of co_await expressions (g++ 12 destroys some twice).
// Takes the message by value: the coroutine outlives the caller's temporaries.
template <class M>
Handled send_json(ConnectionSession& s, M msg) {
  const std::string text = server_msg_to_json(msg);
  co_return co_await s.sink.send_text(text);
}

Handled send_frame(ConnectionSession& s, std::vector<uint8_t> frame) {
  const std::vector<uint8_t> bytes = std::move(frame);
  co_return co_await s.sink.send_binary(bytes);
}

}  // namespace

Handled detect_baud(ConnectionSession& s, req::DetectBaud& r, std::string_view) {
  return send_json(s, query::detect_baud(*s.workspace, r.id, r.channel));
}

Handled items(ConnectionSession& s, req::Items& r, std::string_view) {
  return send_frame(s, query::items(*s.workspace, r.id, r.instance_id, r.from, r.to, r.min_len, r.with_points));
}

Handled hex_page(ConnectionSession& s, req::HexPage& r, std::string_view) {
  return send_frame(s, query::hex_page(*s.workspace, r.id, r.instance_id, r.offset, r.count));
}

Handled packet_page(ConnectionSession& s, req::PacketPage& r, std::string_view) {
  const auto list = s.workspace->scripts().decoder_outputs();
  return send_json(s, query::packet_page(r.id, list, r.offset, r.count, r.filter));
}

Handled packet_groups(ConnectionSession& s, req::PacketGroups& r, std::string_view) {
  const auto list = s.workspace->scripts().decoder_outputs();
  return send_json(s, query::packet_groups(r.id, list, r.filter));
}

Handled items_page(ConnectionSession& s, req::ItemsPage& r, std::string_view) {
  const auto list = s.workspace->scripts().decoder_outputs();
  return send_json(s, query::items_page(r.id, list, r.offset, r.count, r.hidden, r.filter));
}

Handled hex_page_merged(ConnectionSession& s, req::HexPageMerged& r, std::string_view) {
  const auto list = s.workspace->scripts().decoder_outputs();
  return send_json(s, query::hex_page_merged(r.id, list, r.offset, r.count, r.hidden));
}

Handled hex_find(ConnectionSession& s, req::HexFind& r, std::string_view) {
  const auto list = s.workspace->scripts().decoder_outputs();
  return send_json(s, query::hex_find(r.id, list, r.pattern, r.from, r.backwards, r.hidden));
}

Handled vacs(ConnectionSession& s, req::Vacs& r, std::string_view) {
  return send_json(s, query::vacs(*s.workspace, r.id, r.instance_id));
}

Handled vac_tile(ConnectionSession& s, req::VacTile& r, std::string_view) {
  return send_frame(s, query::vac_tile(*s.workspace, r.id, r.instance_id, r.vac_id, r.first, r.spp, r.width));
}

}  // namespace quarvel::session
