/*
 * Watches for device changes on a thread of its own and tells the rest of the server. Each round
 * HotplugScanner::pass scans, compares the result with the last list and hands back a list only if
 * it differs; publish_devices then logs it, stores it in the shared state, sends it to clients and
 * goes through the open workspaces. For each of them offer_device attaches the device its file
 * came from or offers a similar one. When devices are simulated, a fixed list takes the place of
 * the scan and the rest runs unchanged.
 */
#include "app/hotplug_monitor.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>

#include <fmt/format.h>

#include "app/server_replies.h"
#include "core/log.h"
#include "core/text.h"
#include "devjobs/firmware_check.h"
#include "hw/model_table/device_family.h"
#include "hw/registry/driver_registry.h"
#include "hw/transports/ftdi/d3xx.h"
#include "protocol/server_msg.h"
#include "workspace/workspace_facts.h"

namespace quarvel::app {
namespace {

std::string model_of(std::string_view serial) {
  auto family = hw::family_from_serial(serial);
  return family ? std::string(hw::model_id(*family, serial)) : std::string(hw::kNoFamilyModelId);
}

// The device layer's record of a listing; the numbering of the probe models
// is the same in both.
hw::DeviceListing to_listing(const HwDeviceInfo& d) {
  hw::DeviceListing l{d.serial, d.description, d.model, {}, d.booting};
  for (const auto& p : d.probes)
    l.probes.push_back(p ? std::optional(static_cast<quarvel::ProbeModel>(*p)) : std::nullopt);
  return l;
}

HwDeviceInfo from_listing(const hw::DeviceListing& l) {
  HwDeviceInfo d{l.serial, l.description, l.model, {}, l.booting};
  for (const auto& p : l.probes) d.probes.push_back(p ? std::optional(static_cast<ProbeModel>(*p)) : std::nullopt);
  return d;
}

const char* probe_name(ProbeModel m) {
  switch (m) {
    case ProbeModel::q710: return "Q710";
    case ProbeModel::q711: return "Q711";
    case ProbeModel::q712: return "Q712";
    default: return "Unknown";
  }
}

// Sleeps for the interval unless the gate asks the thread to stop.
bool sleep_interval(const std::stop_token& stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate is constantly false and nothing notifies, so the wait ends by timeout or by a
  // stop request, which wakes it early. The stop check then tells the two apart: true means that
  // another round is due.
  return !cv.wait_for(lock, stop, kHotplugInterval, [] { return false; }) && !stop.stop_requested();
}

}  // namespace

HwDeviceInfo parse_simulated_device(std::string_view entry) {
  HwDeviceInfo d;
  // Only the first colon separates, so "A:B:C" gives serial "A" and description "B:C". Without a
  // colon the whole entry is the serial.
  size_t colon = entry.find(':');
  d.serial = std::string(entry.substr(0, colon));
  d.description = colon == std::string_view::npos ? std::string(hw::kNoFamilyDescription) : std::string(entry.substr(colon + 1));
  d.model = model_of(d.serial);
  return d;
}

std::optional<std::vector<HwDeviceInfo>> simulated_devices() {
  // An empty value counts: it simulates one device with an empty serial.
  const char* raw = std::getenv("QUARVEL_HW_SIMULATE");
  if (!raw) return std::nullopt;
  std::optional<std::string> value(raw);
  // A value that is not UTF-8 counts as unset, and the real hardware is scanned.
  if (!is_valid_utf8(*value)) return std::nullopt;
  std::vector<HwDeviceInfo> out;
  std::string_view rest = *value;
  // Empty entries are kept: "A,B" gives two devices, and "A," also gives two, the second with an
  // empty serial.
  while (true) {
    size_t comma = rest.find(',');
    out.push_back(parse_simulated_device(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::string device_log_line(const HwDeviceInfo& d) {
  std::string probes;
  if (!d.probes.empty()) {
    probes = " probes:";
    // Slots are lettered from A, and an empty one shows a dash: Q710 followed by an empty slot
    // reads " probes: A:Q710 B-".
    for (size_t i = 0; i < d.probes.size(); ++i) {
      probes += fmt::format(" {}", static_cast<char>('A' + i));
      probes += d.probes[i] ? fmt::format(":{}", probe_name(*d.probes[i])) : std::string("-");
    }
  }
  return fmt::format("hw: {} ({}) [{}]{}{}", d.serial, d.description, d.model, probes, d.booting ? " booting" : "");
}

std::optional<std::vector<HwDeviceInfo>> HotplugScanner::scan() {
  if (simulated_) return *simulated_;
  std::optional<std::vector<hw::DeviceListing>> previous;
  // The last list goes into the scan so that a device whose status cannot be read now can keep its
  // earlier state. On the first round there is none.
  if (previous_) {
    previous.emplace();
    for (const auto& d : *previous_) previous->push_back(to_listing(d));
  }
  auto listed = scan_.scan(previous);
  if (!listed) return std::nullopt;
  std::vector<HwDeviceInfo> list;
  list.reserve(listed->size());
  for (const auto& l : *listed) list.push_back(from_listing(l));
  return list;
}

std::optional<std::vector<HwDeviceInfo>> HotplugScanner::pass() {
  auto list = scan();
  // No list came out of this round, so the previous one stays for the next comparison.
  if (!list) return std::nullopt;
  // Before the first list previous_ is unset, so even an empty first list is published.
  if (previous_ && *previous_ == *list) return std::nullopt;
  previous_ = *list;
  return list;
}

void offer_device(ServerState& state, Workspace& ws) {
  std::optional<FileOrigin> origin = file_origin(ws);
  if (!origin) return;
  const std::vector<HwDeviceInfo> devices = state.devices.copy();
  if (!origin->serial) return;
  // The very device the file came from is attached without asking, and a firmware check is started
  // for it.
  for (const auto& d : devices)
    if (d.serial == *origin->serial) {
      attach_device(ws, d.serial, d.description);
      devjobs::spawn_firmware_check(ws.shared_from_this());
      return;
    }
  auto family = hw::family_from_serial(*origin->serial);
  if (!family) return;
  for (const auto& d : devices) {
    // Otherwise the first device of the same family with at least as many channels as the file
    // uses is offered: for a file with four channels, a device with two is passed over. The client
    // gets one offer at most and nothing is attached here.
    if (hw::family_from_serial(d.serial) != family) continue;
    if (hw::channel_count(family, d.serial) < origin->channels.size()) continue;
    ws.send(server_msg_to_json(server_msg::DeviceOffer{origin->device_name, d.serial, d.description}));
    return;
  }
}

void publish_devices(ServerState& state, const std::vector<HwDeviceInfo>& list) {
  for (const auto& d : list) log_line(false, device_log_line(d));
  // Must come before the workspace loop, because offer_device reads the devices from the state and
  // not from `list`.
  state.devices.with([&](std::vector<HwDeviceInfo>& held) { held = list; });
  state.events.send(std::make_shared<const std::string>(hw_devices_message(state, list, std::nullopt)));
  for (const auto& ws : state.workspaces.snapshot()) {
    WorkspaceDevice device = ws->device();
    if (const auto* hwd = std::get_if<HardwareDevice>(&device)) {
      // Stays false when the workspace's device is not in the list, so an unplugged device also
      // ends the starting state.
      bool booting = false;
      for (const auto& d : list)
        if (d.serial == hwd->serial && d.booting) booting = true;
      ws->capture().set_device_starting(booting);
    }
    offer_device(state, *ws);
  }
}

bool start_hotplug_monitor(std::shared_ptr<ServerState> state, std::shared_ptr<const hw::DriverRegistry> drivers) {
  auto simulated = simulated_devices();
  // The loaded libraries are reported only when real hardware will be scanned.
  if (!simulated) {
    std::vector<std::string> names;
    for (const auto& api : hw::d3xx::libraries()) names.push_back(api->name);
    for (const auto& line : hw::d3xx_library_lines(names)) log_line(false, line);
  }
  // Taken before the call, because `state` is moved into the thread's function while spawn and the
  // failure branch still need the object.
  ServerState* raw = state.get();
  bool started = raw->gate.spawn("hotplug", [state = std::move(state), drivers = std::move(drivers),
                                             simulated = std::move(simulated)](const Gate::Pass& pass) mutable {
    const hw::ScanDrivers lookup = [&drivers](hw::DeviceFamily f) -> const hw::Driver& {
      // Without a driver registry the lookup falls back to the shared empty one, so the scanner
      // has a driver to ask for each family.
      return (drivers ? *drivers : hw::DriverRegistry::none()).for_family(f);
    };
    HotplugScanner scanner(lookup, std::move(simulated), state->environment->model_table.get());
    // The first scan runs at once; the interval is waited only between rounds.
    do {
      if (auto list = scanner.pass()) publish_devices(*state, *list);
    } while (sleep_interval(pass.token()));
  });
  if (!started) {
    log_line(false, "hotplug disabled: no thread could be started");
    raw->monitor_active.store(false);
  }
  return started;
}

}  // namespace quarvel::app
