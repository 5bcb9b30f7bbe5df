/*
 * Fills a generator row of the session's workspace from the requested source and sends a reply
 * only when that is refused.
 */
#include "session/generation_requests.h"

#include "protocol/server_msg.h"
#include "instances/generation_fill.h"

namespace quarvel::session {

Handled fill_generation_channel(ConnectionSession& s, req::FillGenerationChannel& r, std::string_view) {
  auto filled = quarvel::fill_generation_channel(*s.workspace, r.channel, r.source);
  if (filled) co_return true;
  const std::string text = server_msg_to_json(server_msg::Error{std::nullopt, "generation", filled.error()});
  // A refusal that was delivered still answers true; false means the send failed.
  co_return co_await s.sink.send_text(text);
}

}  // namespace quarvel::session
