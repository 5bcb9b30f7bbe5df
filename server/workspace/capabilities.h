// The `capabilities` reply for a device text: a demo model id or "hw:" and
// a serial number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "device/demo_model.h"
#include "model/model_capabilities.h"

namespace quarvel {

struct WorkspaceEnvironment;

struct CapabilitiesMessage {
  uint32_t id = 0;
  std::string device;  // as requested
  ModelCapabilities caps;
  std::optional<std::string> error;
};

CapabilitiesMessage capabilities_for_model(const WorkspaceEnvironment& env, uint32_t id, std::string_view device);

}  // namespace quarvel
