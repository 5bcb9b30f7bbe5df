// The hot-plug monitor: one background thread that lists every device family
// twice a second and, when the list changed, publishes it, tells hardware
// workspaces whether their device is starting and offers devices to
// workspaces opened from files.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/server_records.h"
#include "app/server_state.h"
#include "hw/model_table/model_table.h"
#include "hw/scan/device_scan.h"

namespace quarvel::hw {
class DriverRegistry;
}

namespace quarvel::app {

inline constexpr std::chrono::milliseconds kHotplugInterval{500};

// "serial:description" (the no-family description without a colon), model by
// the serial.
HwDeviceInfo parse_simulated_device(std::string_view entry);
// QUARVEL_HW_SIMULATE split at every comma; none when unset or not text.
std::optional<std::vector<HwDeviceInfo>> simulated_devices();

// "hw: serial (description) [model] probes: A:Q710 B:- booting"
std::string device_log_line(const HwDeviceInfo& d);

// One scan after another, remembering what was published last.
class HotplugScanner {
 public:
  HotplugScanner(hw::ScanDrivers drivers, std::optional<std::vector<HwDeviceInfo>> simulated,
                 const hw::ModelTable* table = nullptr, hw::DeviceRegistry& registry = hw::DeviceRegistry::process())
      : scan_(std::move(drivers), table, registry), simulated_(std::move(simulated)) {}
  // The list to publish, or none when the pass was skipped or found no change.
  std::optional<std::vector<HwDeviceInfo>> pass();

 private:
  std::optional<std::vector<HwDeviceInfo>> scan();
  hw::ScanPass scan_;
  std::optional<std::vector<HwDeviceInfo>> simulated_;
  std::optional<std::vector<HwDeviceInfo>> previous_;
};

// Logs, stores and broadcasts a changed list, then visits every workspace.
void publish_devices(ServerState& state, const std::vector<HwDeviceInfo>& list);

// A workspace opened from a file gets its own device bound when connected,
// else is offered the first connected device of its family with enough
// channels.
void offer_device(ServerState& state, Workspace& ws);

// Starts the monitor on the server's gate, listing through the given drivers
// (the simulation list replaces them when QUARVEL_HW_SIMULATE is set). False,
// with "hotplug disabled: " logged and the monitor flag cleared, when it
// cannot.
bool start_hotplug_monitor(std::shared_ptr<ServerState> state, std::shared_ptr<const hw::DriverRegistry> drivers);

}  // namespace quarvel::app
