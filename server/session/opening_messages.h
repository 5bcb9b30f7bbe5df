// The six messages every connection receives first, in this order:
// server_info, hw_devices (id null), scripts, autosave_state, proxy_state and
// crash_state. Each is built only when the previous one has been sent.
#pragma once

#include <cstddef>
#include <string>

#include "app/server_state.h"

namespace quarvel::session {

inline constexpr size_t kOpeningMessages = 6;

// The text of opening message `index` (0 to 5), from the state as it is now.
std::string opening_message(const app::ServerState& state, size_t index);

}  // namespace quarvel::session
