/*
 * Changes the server-wide autosave state and then broadcasts the new state as one shared text on
 * the server's event channel. The requester gets no direct answer and learns the result from that
 * event.
 */
#include "session/autosave_requests.h"

#include <memory>

#include "app/autosave.h"
#include "app/server_replies.h"

namespace quarvel::session {
namespace {

void announce(app::ServerState& state) {
  auto text = std::make_shared<const std::string>(app::autosave_state_message(state));
  state.events.send(std::move(text));
}

}  // namespace

Handled set_autosave(ConnectionSession& s, req::SetAutosave& r, std::string_view) {
  const app::AutosaveSettings settings = app::autosave_settings_from(r.enabled, r.interval_s, r.max_mb);
  s.server->autosave.with([&](app::AutosaveSettings& held) { held = settings; });
  // Comes after the store, because the message is built from the state held at this moment.
  announce(*s.server);
  co_return true;
}

Handled discard_autosaves(ConnectionSession& s, req::DiscardAutosaves&, std::string_view) {
  app::discard_autosaves(*s.server);
  announce(*s.server);
  co_return true;
}

}  // namespace quarvel::session
