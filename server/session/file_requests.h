// The requests that read and write workspace files: probe_file (awaited),
// load_workspace (header awaited, then a detached load) and save_workspace
// (detached), whose jobs enter the server's gate; and attach_device, which
// gives a workspace opened from a file its device.
#pragma once

#include <filesystem>
#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled probe_file(ConnectionSession& s, req::ProbeFile& r, std::string_view raw);
Handled load_workspace(ConnectionSession& s, req::LoadWorkspace& r, std::string_view raw);
Handled save_workspace(ConnectionSession& s, req::SaveWorkspace& r, std::string_view raw);
// Binds a connected device to a workspace opened from a file; a serial that
// is not connected changes nothing.
Handled attach_device(ConnectionSession& s, req::AttachDevice& r, std::string_view raw);

// Whether `path` lies inside `folder`, compared component by component.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace quarvel::session
