// Server-level replies: the messages that tell a client the server-wide
// state (each built from a copy taken under the field's lock, the caller
// choosing whether it goes to one client or to all), and the status section
// of the diagnostic report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/server_records.h"
#include "app/server_state.h"
#include "protocol/server_msg_script.h"
#include "scriptlib/proxy.h"

namespace quarvel::app {

// The demo model ids, in the demo model table's order.
const std::vector<std::string>& demo_model_ids();

std::string crash_state_message(const ServerState& state);
std::string proxy_state_message(const ServerState& state);
std::string hw_devices_message(const ServerState& state, const std::vector<HwDeviceInfo>& devices,
                               std::optional<uint32_t> id);
std::string autosave_state_message(const ServerState& state);
// `scripts` is a copy of the catalogue taken under its lock.
std::string scripts_message(const ServerState& state, std::vector<LibraryScriptInfo> scripts);

// The status section; `now` is the local date and time already formatted
// "%Y-%m-%d %H:%M:%S" (empty: the current time).
std::string status_report(const ServerState& state, const std::optional<ClientDiag>& client, std::string now = {});

// The proxy that downloads use and a note for the user.
struct ResolvedProxy {
  std::optional<std::string> effective;
  std::optional<std::string> note;
};
// The script library's proxy decision, without the password.
ResolvedProxy resolve_proxy(const ProxySettings& settings);
// The settings in the script library's own record.
scriptlib::ProxySettings library_proxy(const ProxySettings& settings);

}  // namespace quarvel::app
