#include "workspace/capabilities.h"

#include <fmt/format.h>

#include "workspace/environment.h"

namespace quarvel {
namespace {

uint32_t kind_channels(uint8_t kind) {
  static constexpr uint32_t kCounts[] = {2, 3, 2, 1, 1};
  return kind < 5 ? kCounts[kind] : 0;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

CapabilitiesMessage error_reply(uint32_t id, std::string_view device, std::string error) {
  CapabilitiesMessage m;
  m.id = id;
  m.device = std::string(device);
  m.caps.default_state_edge = "rising";
  m.error = std::move(error);
  return m;
}

}  // namespace

std::pair<std::string, uint32_t> demo_model_identity(const DemoModel& model) {
  std::string id(model.id);
  if (id == "ospreys") id = "osprey-s";
  else if (id == "ospreym") id = "osprey-m";
  else if (id == "ospreyl") id = "osprey-l";
  uint32_t per_group = 0;
  for (uint8_t k : model.kinds) per_group += kind_channels(k);
  return {std::move(id), per_group * model.groups};
}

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
  if (device.size() >= 3 && starts_with(device, "hw:")) {
    // The serial-to-family rule lives in the model table, so without it no
    // serial can be judged.
    if (!table) return not_available();
    const std::string_view serial = device.substr(3);
    auto family = table->family_from_serial(serial);
    if (!family) return unknown();
    model_id = table->model_id(*family, serial);
    switch (*family) {
      case hw::DeviceFamily::egret:
      case hw::DeviceFamily::heron: channels = 9; break;
      case hw::DeviceFamily::plover:
      case hw::DeviceFamily::curlew: channels = 4; break;
      case hw::DeviceFamily::osprey:
        channels = starts_with(serial, "1005036") ? 36 : starts_with(serial, "1005054") ? 54 : 18;
        break;
    }
  } else {
    const DemoModel* demo = DemoModel::from_id(device);
    if (!demo) return unknown();
    std::tie(model_id, channels) = demo_model_identity(*demo);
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
