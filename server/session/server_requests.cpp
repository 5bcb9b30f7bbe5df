#include "session/server_requests.h"

#include "app/server_replies.h"
#include "protocol/server_msg.h"
#include "workspace/capabilities.h"

namespace quarvel::session {

Handled list_devices(ConnectionSession& s, req::ListDevices& r, std::string_view) {
  const std::string text = app::hw_devices_message(*s.server, s.server->devices.copy(), r.id);
  co_return co_await s.sink.send_text(text);
}

Handled device_capabilities(ConnectionSession& s, req::DeviceCapabilities& r, std::string_view) {
  CapabilitiesMessage c = capabilities_for_model(*s.server->environment, r.id, r.device);
  const std::string text =
      server_msg_to_json(server_msg::Capabilities{c.id, std::move(c.device), std::move(c.caps), std::move(c.error)});
  co_return co_await s.sink.send_text(text);
}

Handled clear_log(ConnectionSession& s, req::ClearLog&, std::string_view) {
  s.workspace->clear_log();
  co_return true;
}

}  // namespace quarvel::session
