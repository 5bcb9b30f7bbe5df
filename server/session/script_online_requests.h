// Library requests that reach the network: sync, the online list, installs
// and imports by address, and the proxy settings they use.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled sync_scripts(ConnectionSession& s, req::SyncScripts& r, std::string_view raw);
Handled online_scripts(ConnectionSession& s, req::OnlineScripts& r, std::string_view raw);
Handled script_details(ConnectionSession& s, req::ScriptDetails& r, std::string_view raw);
Handled install_scripts(ConnectionSession& s, req::InstallScripts& r, std::string_view raw);
Handled import_script_url(ConnectionSession& s, req::ImportScriptUrl& r, std::string_view raw);
Handled set_proxy(ConnectionSession& s, req::SetProxy& r, std::string_view raw);

}  // namespace quarvel::session
