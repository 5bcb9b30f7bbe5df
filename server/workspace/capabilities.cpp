#include "workspace/capabilities.h"

#include <fmt/format.h>

#include "hw/demo/driver.h"
#include "workspace/environment.h"

namespace quarvel {
namespace {

CapabilitiesMessage error_reply(uint32_t id, std::string_view device, std::string error) {
  CapabilitiesMessage m;
  m.id = id;
  m.device = std::string(device);
  m.caps.default_state_edge = "rising";
  m.error = std::move(error);
  return m;
}

}  // namespace

CapabilitiesMessage capabilities_for_model(const WorkspaceEnvironment& env, uint32_t id, std::string_view device) {
  const auto unknown = [&] { return error_reply(id, device, fmt::format("unknown device: {}", device)); };
  // A device this build cannot describe: say so rather than answer with an
  // empty description or a wrong "unknown device".
  const auto not_available = [&] {
    return error_reply(id, device, "the device model table is not available in this build");
  };
  const auto& table = env.model_table;
  std::string model_id;
  uint32_t channels = 0;
  if (device.starts_with("hw:")) {
    // The serial-to-family rule lives in the model table, so without it no
    // serial can be judged.
    if (!table) return not_available();
    const std::string_view serial = device.substr(3);
    auto family = table->family_from_serial(serial);
    if (!family) return unknown();
    model_id = table->model_id(*family, serial);
    channels = env.driver_registry().for_family(family).limits(serial).channels;
  } else {
    const DemoModel* demo = DemoModel::from_id(device);
    if (!demo) return unknown();
    std::tie(model_id, channels) = hw::demo::model_identity(*demo);
  }
  if (!table) return not_available();

  auto desc = table->model_capabilities(model_id, channels);
  CapabilitiesMessage m;
  m.id = id;
  m.device = std::string(device);
  m.caps = std::move(desc.caps);
  switch (desc.memory_mode) {
    case hw::MemoryMode::ring: m.caps.pre_trig_limit = PreTrigLimit{"ring", desc.pre_trig_limit}; break;
    case hw::MemoryMode::buffer: m.caps.pre_trig_limit = PreTrigLimit{"buffer", desc.pre_trig_limit}; break;
    case hw::MemoryMode::none: m.caps.pre_trig_limit.reset(); break;
  }
  return m;
}

}  // namespace quarvel
