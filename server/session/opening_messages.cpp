#include "session/opening_messages.h"

#include "app/server_replies.h"
#include "protocol/server_msg.h"

namespace quarvel::session {

std::string opening_message(const app::ServerState& state, size_t index) {
  switch (index) {
    case 0: return server_msg_to_json(server_info());
    case 1: return app::hw_devices_message(state, state.devices.copy(), std::nullopt);
    case 2: return app::scripts_message(state, state.scripts.copy());
    case 3: return app::autosave_state_message(state);
    case 4: return app::proxy_state_message(state);
    default: return app::crash_state_message(state);
  }
}

}  // namespace quarvel::session
