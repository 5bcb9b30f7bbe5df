#include "session/query_requests.h"

#include <functional>
#include <vector>

#include "protocol/server_msg.h"
#include "query/query.h"
#include "session/blocking_jobs.h"
#include "session/page_lanes.h"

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

// A merged query may walk every item, packet or byte of every instance: it
// runs on the blocking pool under the server's gate, so that the network
// threads go on serving the other connections, and the answer goes out from
// this connection's executor. A query the server refuses (stopping) or that
// panicked answers with `fallback`, the empty page of the request.
template <class M>
Handled answer_off_thread(ConnectionSession& s, std::string name, std::function<M(const std::stop_token&)> query,
                          M fallback) {
  Result<M, JobFailure> out = co_await await_job<M>(s.runtime, s.server->gate, std::move(name), std::move(query));
  M msg = out ? std::move(*out) : std::move(fallback);
  co_return co_await send_json(s, std::move(msg));
}

// A list page: a job of the connection's page lanes (a newer page of the
// same list supersedes one still waiting). The superseded request is
// answered with `empty`, the empty page of the request, as a refused one is.
template <class M>
Handled answer_page(ConnectionSession& s, PageKind kind, std::string name, std::function<M()> query, M empty) {
  PageQuery job{std::move(name), [query = std::move(query)] { return server_msg_to_json(query()); },
                server_msg_to_json(empty)};
  std::optional<std::string> superseded = s.pages->submit(kind, std::move(job));
  if (!superseded) co_return true;
  const std::string text = std::move(*superseded);
  co_return co_await s.sink.send_text(text);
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
  auto list = s.workspace->scripts().decoder_outputs();
  std::function<server_msg::Packets()> job = [id = r.id, list = std::move(list), offset = r.offset, count = r.count,
                                               filter = r.filter] {
    return query::packet_page(id, list, offset, count, filter);
  };
  return answer_page(s, PageKind::packets, "packet page", std::move(job), server_msg::Packets{r.id, 0, {}});
}

Handled packet_groups(ConnectionSession& s, req::PacketGroups& r, std::string_view) {
  auto list = s.workspace->scripts().decoder_outputs();
  std::function<server_msg::PacketGroups(const std::stop_token&)> job =
      [id = r.id, list = std::move(list), filter = r.filter](const std::stop_token&) {
        return query::packet_groups(id, list, filter);
      };
  return answer_off_thread(s, "packet groups", std::move(job), server_msg::PacketGroups{r.id, 0, {}});
}

Handled items_page(ConnectionSession& s, req::ItemsPage& r, std::string_view) {
  auto list = s.workspace->scripts().decoder_outputs();
  std::function<server_msg::ItemRows()> job = [id = r.id, list = std::move(list), offset = r.offset, count = r.count,
                                                hidden = r.hidden, filter = r.filter] {
    return query::items_page(id, list, offset, count, hidden, filter);
  };
  return answer_page(s, PageKind::items, "items page", std::move(job), server_msg::ItemRows{r.id, 0, {}});
}

Handled hex_page_merged(ConnectionSession& s, req::HexPageMerged& r, std::string_view) {
  auto list = s.workspace->scripts().decoder_outputs();
  std::function<server_msg::HexRows()> job = [id = r.id, list = std::move(list), offset = r.offset, count = r.count,
                                               hidden = r.hidden] {
    return query::hex_page_merged(id, list, offset, count, hidden);
  };
  return answer_page(s, PageKind::hex, "hex page", std::move(job), server_msg::HexRows{r.id, 0, {}});
}

Handled hex_find(ConnectionSession& s, req::HexFind& r, std::string_view) {
  auto list = s.workspace->scripts().decoder_outputs();
  std::function<server_msg::HexMatch(const std::stop_token&)> job =
      [id = r.id, list = std::move(list), pattern = r.pattern, from = r.from, backwards = r.backwards,
       hidden = r.hidden](const std::stop_token&) { return query::hex_find(id, list, pattern, from, backwards, hidden); };
  return answer_off_thread(s, "hex find", std::move(job), server_msg::HexMatch{r.id, std::nullopt, 0, 0});
}

// The VACs' value ranges walk every sample: off the connection's thread,
// over the instances' snapshots.
Handled vacs(ConnectionSession& s, req::Vacs& r, std::string_view) {
  auto list = s.workspace->scripts().decoder_outputs();
  std::function<server_msg::Vacs(const std::stop_token&)> job =
      [id = r.id, instance = r.instance_id, list = std::move(list)](const std::stop_token&) {
        return query::vacs(id, list, instance);
      };
  return answer_off_thread(s, "vacs", std::move(job), server_msg::Vacs{r.id, r.instance_id, {}});
}

Handled vac_tile(ConnectionSession& s, req::VacTile& r, std::string_view) {
  return send_frame(s, query::vac_tile(*s.workspace, r.id, r.instance_id, r.vac_id, r.first, r.spp, r.width));
}

}  // namespace quarvel::session
