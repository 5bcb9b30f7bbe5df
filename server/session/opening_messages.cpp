/*
 * Builds the texts a connection sends at its start and after it lost events. Both server paths go
 * through opening_message, so a catch-up has the same form as the opening; the workspace path
 * takes the attach snapshot and replaces its first text.
 */
#include "session/opening_messages.h"

#include "app/server_replies.h"
#include "app/workspace_snapshot.h"
#include "protocol/server_msg.h"
#include "workspace/workspace_facts.h"
#include "workspace/ws_messages.h"

namespace quarvel::session {

std::string opening_message(const app::ServerState& state, size_t index) {
  switch (index) {
    case 0: return server_msg_to_json(server_info());
    case 1: return app::hw_devices_message(state, state.devices.copy(), std::nullopt);
    case 2: return app::scripts_message(state, state.scripts.copy());
    case 3: return app::autosave_state_message(state);
    case 4: return app::proxy_state_message(state);
    // Takes index 5, and any larger one as well.
    default: return app::crash_state_message(state);
  }
}

std::vector<std::string> server_catch_up(const app::ServerState& state) {
  std::vector<std::string> out;
  // Starts at 1 because server_info is not repeated.
  for (size_t i = 1; i < kOpeningMessages; ++i) out.push_back(opening_message(state, i));
  return out;
}

std::vector<std::string> workspace_catch_up(Workspace& ws) {
  std::vector<std::string> out = app::workspace_snapshot(ws);  // hello first
  auto [state, last_sample] = capture_state(ws);
  // Overwrites the first element, so the snapshot must not be empty and must keep hello in front.
  out.front() = state_message(state, last_sample, ws.capture().data_gen());
  return out;
}

}  // namespace quarvel::session
