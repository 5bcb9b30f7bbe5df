/*
 * Answers questions about a device by testing which of three kinds the variant holds: demo,
 * hardware, then file. Hardware channel facts are asked of the driver that the registry picks by
 * serial; the demo and file branches never touch the environment. Nothing here locks, so a caller
 * that shares the device between threads must hold its lock during the call.
 */
#include "workspace/workspace_device.h"

#include "workspace/environment.h"
#include "workspace/channel_descs.h"

namespace quarvel {
namespace {

// Indexes count from 0 and names from 1, so 8 gives "CH9".
std::string numbered_name(uint32_t n) { return "CH" + std::to_string(n + 1); }

}  // namespace

uint32_t hardware_channel_count(const WorkspaceEnvironment& env, std::string_view serial) {
  return env.driver_registry().for_serial(serial).limits(serial).channels;
}

uint32_t channel_count(const WorkspaceEnvironment& env, const WorkspaceDevice& d) {
  if (auto* demo = std::get_if<DemoDevice>(&d)) return static_cast<uint32_t>(device_channel_descs(*demo->model).size());
  if (auto* hw = std::get_if<HardwareDevice>(&d)) return hardware_channel_count(env, hw->serial);
  // std::get throws if the variant holds another kind, so a fourth alternative would need its own
  // branch above this line.
  return static_cast<uint32_t>(std::get<FileOrigin>(d).channels.size());
}

std::string device_key(const WorkspaceDevice& d) {
  if (auto* demo = std::get_if<DemoDevice>(&d)) return std::string(demo->model->id);
  if (auto* hw = std::get_if<HardwareDevice>(&d)) return "hw:" + hw->serial;
  // The saved key may itself begin with "hw:", so a key alone does not prove that hardware is
  // bound.
  return std::get<FileOrigin>(d).device_key;
}

DeviceDescription device_description(const WorkspaceEnvironment& env, const WorkspaceDevice& d) {
  if (auto* demo = std::get_if<DemoDevice>(&d))
    return {std::string(demo->model->display_name), device_channel_descs(*demo->model)};
  if (auto* hw = std::get_if<HardwareDevice>(&d))
    return {hw->model + " (sn " + hw->serial + ")", default_channel_descs(0, hardware_channel_count(env, hw->serial))};
  const auto& f = std::get<FileOrigin>(d);
  return {f.device_name, f.channels};
}

std::optional<std::string> device_serial(const WorkspaceDevice& d) {
  if (auto* hw = std::get_if<HardwareDevice>(&d)) return hw->serial;
  return std::nullopt;
}

std::string channel_name(const WorkspaceEnvironment& env, const WorkspaceDevice& d, uint32_t n) {
  // A file with three channels asked for index 5 answers "CH6".
  if (auto* f = std::get_if<FileOrigin>(&d)) return n < f->channels.size() ? f->channels[n].name : numbered_name(n);
  if (auto* hw = std::get_if<HardwareDevice>(&d))
    if (auto name = env.driver_registry().for_serial(hw->serial).channel_name(n)) return *name;
  return numbered_name(n);
}

}  // namespace quarvel
