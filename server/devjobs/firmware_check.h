// The firmware check of a workspace's device: the package shipped with the
// server compared with what the device runs, as `firmware_status`. Asked
// for by a client, or made once by itself whenever a device is bound to a
// workspace.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "devjobs/attempts.h"
#include "hw/firmware/package.h"
#include "protocol/server_msg_device.h"
#include "workspace/workspace.h"

namespace quarvel::devjobs {

inline constexpr std::string_view kDemoFirmwareText = "A demo workspace drives no device, so there is no firmware to check.";
inline constexpr std::string_view kNoDeviceText = "This workspace has no device attached.";
inline constexpr std::string_view kCapturingCheckText =
    "The device is capturing. Its firmware can only be checked once the capture has finished.";
inline constexpr std::string_view kCheckPanickedText = "the firmware check task panicked.";

// "Serial number " serial " belongs to no device family this server knows."
std::string no_family_text(std::string_view serial);

// Up to the pacing's attempts of the drivers' check; a missing package or a
// family this server does not update is answered after one attempt.
Result<hw::firmware::FirmwareStatus, std::string> firmware_status_with_retry(const WorkspaceEnvironment& env,
                                                                             const std::string& serial,
                                                                             const Pacing& pacing = {});

// The `firmware_status` answer for the workspace's device (id 0: the
// automatic check).
server_msg::FirmwareStatus firmware_status(Workspace& ws, uint32_t id, const Pacing& pacing = {});

// The answer when the check job itself failed.
server_msg::FirmwareStatus firmware_check_failed(uint32_t id);

// When the workspace's automatic check is due, a thread of the workspace
// checks and broadcasts the answer to every client. True when it started.
bool spawn_firmware_check(const WorkspaceRef& ws);

}  // namespace quarvel::devjobs
