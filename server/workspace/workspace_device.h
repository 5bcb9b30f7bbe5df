// What a workspace is bound to: a demo model, a hardware device by serial,
// or the device record a workspace file saved (which cannot capture).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "device/demo_model.h"
#include "model/channel_desc.h"
#include "model/file_origin.h"

namespace quarvel {
struct WorkspaceEnvironment;
}

namespace quarvel {

struct HardwareDevice {
  std::string serial;
  std::string model;  // the model id under which the device is listed
};

struct DemoDevice {
  const DemoModel* model;
};

using WorkspaceDevice = std::variant<DemoDevice, HardwareDevice, FileOrigin>;

struct DeviceDescription {
  std::string name;
  std::vector<ChannelDesc> channels;
};

// Channels of a hardware device, by the family its serial selects.
uint32_t hardware_channel_count(const WorkspaceEnvironment& env, std::string_view serial);

uint32_t channel_count(const WorkspaceEnvironment& env, const WorkspaceDevice& d);
std::string device_key(const WorkspaceDevice& d);
DeviceDescription device_description(const WorkspaceEnvironment& env, const WorkspaceDevice& d);
std::optional<std::string> device_serial(const WorkspaceDevice& d);
std::string channel_name(const WorkspaceEnvironment& env, const WorkspaceDevice& d, uint32_t n);
inline bool is_file_device(const WorkspaceDevice& d) { return std::holds_alternative<FileOrigin>(d); }

}  // namespace quarvel
