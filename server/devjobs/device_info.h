// The `device_info` answer: what the device a workspace drives is, read
// from the device itself, the fixed rows of a demo model, or what a
// workspace file remembers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "devjobs/attempts.h"
#include "device/demo_model.h"
#include "protocol/server_msg_device.h"
#include "workspace/workspace.h"

namespace quarvel::devjobs {

inline constexpr std::string_view kPlaceholder = "\xE2\x80\x94";  // U+2014
inline constexpr std::string_view kFileDeviceText =
    "This workspace was loaded from a file and has no device attached, so only what the file remembers is known.";
inline constexpr std::string_view kCapturingInfoText =
    "The device is capturing. Reading its status means taking the link the acquisition is using, so it can only "
    "be done once the capture has finished.";
inline constexpr std::string_view kInfoPanickedText = "the device read task panicked.";

DeviceInfoRow plain_row(std::string label, std::string value);
DeviceInfoRow placeholder_row(std::string label);

// The rows of a demo model: its name, then placeholders for what a real
// device of the model would show.
std::vector<DeviceInfoRow> demo_rows(const DemoModel& model);

// Model and serial, then the family's own rows from its driver, each attempt
// afresh; the last attempt's error after the pacing's attempts.
Result<std::vector<DeviceInfoRow>, std::string> read_device(const WorkspaceEnvironment& env, const std::string& serial,
                                                            const Pacing& pacing = {});

server_msg::DeviceInfo device_info(Workspace& ws, uint32_t id, const Pacing& pacing = {});
server_msg::DeviceInfo device_info_failed(uint32_t id);

}  // namespace quarvel::devjobs
