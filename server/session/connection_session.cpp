/*
 * Sets up a connection's event receivers and page queries, lets go of them at its end, and sends
 * finished page answers in the order they are taken.
 */
#include "session/connection_session.h"

#include <algorithm>
#include <utility>

#include "app/workspace_lifecycle.h"
#include "session/blocking_jobs.h"

namespace quarvel::session {

// Members are initialised in the order of their declaration: `server` and `private_events` must
// stay declared before the receivers subscribed from them.
ConnectionSession::ConnectionSession(std::shared_ptr<app::ServerState> server_state, Runtime& rt,
                                     FrameSink& frames)
    : server(std::move(server_state)),
      runtime(rt),
      sink(frames),
      workspace_events(private_events.subscribe()),
      server_events(server->events.subscribe()),
      pages(std::make_shared<PageLanes>(
          [state = server, &rt](const std::string& name, std::function<void()> job, std::function<void()> on_panic) {
            // The captured shared pointer keeps the server state, and so its gate, alive as long
            // as this starter exists.
            return detach_job(rt, state->gate, name, [job = std::move(job)](const std::stop_token&) { job(); },
                              std::move(on_panic));
          })) {}

ConnectionSession::~ConnectionSession() {
  pages->close();
  if (workspace) app::release_workspace(std::exchange(workspace, nullptr));
}

bool ConnectionSession::is_own_ui_state(const SharedText& text) {
  // With A, B and C stored, the arrival of B drops A and B and leaves C.
  const auto it = std::find(own_ui_states.begin(), own_ui_states.end(), text);
  if (it == own_ui_states.end()) return false;
  // Events come in send order: older ones not seen by now were lost to a lag.
  own_ui_states.erase(own_ui_states.begin(), it + 1);
  return true;
}

Handled send_ready_pages(ConnectionSession& s) {
  while (std::optional<std::string> text = s.pages->take()) {
    // Keeps the text alive in the coroutine frame until the send has finished.
    const std::string owned = std::move(*text);
    if (!co_await s.sink.send_text(owned)) co_return false;
  }
  co_return true;
}

}  // namespace quarvel::session
