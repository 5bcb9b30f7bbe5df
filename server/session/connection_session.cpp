#include "session/connection_session.h"

#include <utility>

#include "app/workspace_lifecycle.h"

namespace quarvel::session {

ConnectionSession::ConnectionSession(std::shared_ptr<app::ServerState> server_state, Runtime& rt,
                                     FrameSink& frames)
    : server(std::move(server_state)),
      runtime(rt),
      sink(frames),
      workspace_events(private_events.subscribe()),
      server_events(server->events.subscribe()) {}

ConnectionSession::~ConnectionSession() {
  if (workspace) app::release_workspace(std::exchange(workspace, nullptr));
}

}  // namespace quarvel::session
