// What a workspace says about itself, read from its device and parts: the
// device's key, name and channels, the capture state, the contexts scripts
// run in, its entry in the `workspaces` reply, and binding a device to a
// workspace opened from a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/file_origin.h"
#include "model/script_context.h"
#include "protocol/server_msg_session.h"
#include "trs/trs_store.h"
#include "workspace/workspace.h"
#include "workspace/workspace_device.h"

namespace quarvel {

std::string device_key(const Workspace& ws);
DeviceDescription device_description(const Workspace& ws);
std::optional<std::string> device_serial(const Workspace& ws);
std::string channel_name(const Workspace& ws, uint32_t n);
uint32_t channel_count(const Workspace& ws);
// The file device, when the workspace was opened from a file.
std::optional<FileOrigin> file_origin(const Workspace& ws);
// Binds a hardware device to a workspace opened from a file; any other
// workspace stays as it is.
void attach_device(Workspace& ws, std::string_view serial, std::string_view model);

// The state name and last sample ("idle" without a session).
std::pair<std::string, int64_t> capture_state(const Workspace& ws);
// A capture channel's store (none without a session or past its channels), or a generator row's.
std::optional<TrsStoreRef> channel_store(const Workspace& ws, uint16_t channel, bool generator);
// Encoded bytes of every capture store, from their current snapshots.
uint64_t capture_data_bytes(const Workspace& ws);

ScriptContext script_context(const Workspace& ws);
// The same with the generation rows' rate and length.
ScriptContext builder_context(const Workspace& ws);

WorkspaceEntry list_entry(const Workspace& ws);

}  // namespace quarvel
