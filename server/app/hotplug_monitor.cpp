#include "app/hotplug_monitor.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>

#include <fmt/format.h>

#include "app/detected_device.h"
#include "app/hw_device_sources.h"
#include "app/server_replies.h"
#include "core/log.h"
#include "core/text.h"
#include "hw/device_family.h"
#include "protocol/server_msg.h"

namespace quarvel::app {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string model_of(std::string_view serial) {
  auto family = hw::family_from_serial(serial);
  return family ? std::string(hw::model_id(*family, serial)) : std::string("egret");
}

bool is_d2xx_serial(std::string_view serial) {
  if (serial.size() >= 6 && starts_with(serial, "100421")) return true;
  if (serial.size() < 7) return false;
  for (auto p : hw::kCurlewPrefixes)
    if (starts_with(serial, p)) return true;
  return false;
}

std::string curlew_name(std::string_view serial, std::string_view listed) {
  static constexpr std::string_view kNames[] = {"Curlew-1", "Curlew-2", "Curlew-3", "Curlew-4"};
  if (serial.size() >= 7)
    for (size_t i = 0; i < std::size(hw::kCurlewPrefixes); ++i)
      if (starts_with(serial, hw::kCurlewPrefixes[i])) return std::string(kNames[i]);
  return std::string(listed);
}

std::string osprey_name(std::string_view serial) {
  static constexpr std::string_view kNames[] = {"Osprey-S", "Osprey-M", "Osprey-L"};
  if (serial.size() >= 7)
    for (size_t i = 0; i < std::size(hw::kOspreyPrefixes); ++i)
      if (starts_with(serial, hw::kOspreyPrefixes[i])) return std::string(kNames[i]);
  return "Osprey";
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
  return !cv.wait_for(lock, stop, kHotplugInterval, [] { return false; }) && !stop.stop_requested();
}

}  // namespace

HwDeviceInfo parse_simulated_device(std::string_view entry) {
  HwDeviceInfo d;
  size_t colon = entry.find(':');
  d.serial = std::string(entry.substr(0, colon));
  d.description = colon == std::string_view::npos ? std::string("Egret") : std::string(entry.substr(colon + 1));
  d.model = model_of(d.serial);
  return d;
}

std::optional<std::vector<HwDeviceInfo>> simulated_devices() {
  // An empty value counts: it simulates one device with an empty serial.
  const char* raw = std::getenv("QUARVEL_HW_SIMULATE");
  if (!raw) return std::nullopt;
  std::optional<std::string> value(raw);
  if (!is_valid_utf8(*value)) return std::nullopt;
  std::vector<HwDeviceInfo> out;
  std::string_view rest = *value;
  while (true) {
    size_t comma = rest.find(',');
    out.push_back(parse_simulated_device(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

void add_detected_device(std::vector<HwDeviceInfo>& list, std::string_view serial, std::string_view description,
                         const hw::ModelTable* table) {
  for (const auto& d : list)
    if (d.serial == serial) return;
  static const hw::BuiltInModelTable built_in;
  list.push_back(detected_device(table ? table : &built_in, std::string(serial), std::string(description)));
}

std::string device_log_line(const HwDeviceInfo& d) {
  std::string probes;
  if (!d.probes.empty()) {
    probes = " probes:";
    for (size_t i = 0; i < d.probes.size(); ++i) {
      probes += fmt::format(" {}", static_cast<char>('A' + i));
      probes += d.probes[i] ? fmt::format(":{}", probe_name(*d.probes[i])) : std::string("-");
    }
  }
  return fmt::format("hw: {} ({}) [{}]{}{}", d.serial, d.description, d.model, probes, d.booting ? " booting" : "");
}

std::optional<std::vector<HwDeviceInfo>> HotplugScanner::scan() {
  if (simulated_) return *simulated_;
  if (sources_.open_d3xx_handles() != 0) return std::nullopt;
  std::vector<HwDeviceInfo> list;
  const size_t libraries = sources_.d3xx_libraries().size();
  bool listed = false;
  for (size_t i = 0; i < libraries; ++i) {
    auto r = sources_.d3xx_enumerate(i, "100425");
    if (!r) continue;
    listed = true;
    for (const auto& [serial, description] : *r) add_detected_device(list, serial, description, table_);
  }
  if (libraries != 0 && !listed) return std::nullopt;

  auto d2xx_failed = [&](const char* family, const ListingError& e) {
    if (!e.library_unavailable) {
      log_line(false, fmt::format("hotplug: {} enumeration unavailable ({})", family, e.text));
    } else if (!d2xx_unavailable_logged_) {
      d2xx_unavailable_logged_ = true;
      log_line(false, fmt::format("hotplug: Heron and Curlew enumeration unavailable ({})", e.text));
    }
  };
  if (sources_.claimed_d2xx_serials() != 0) {
    if (previous_)
      for (const auto& d : *previous_)
        if (is_d2xx_serial(d.serial)) add_detected_device(list, d.serial, d.description, table_);
  } else {
    if (auto r = sources_.heron_enumerate()) {
      for (const auto& [serial, description] : *r) add_detected_device(list, serial, description, table_);
    } else {
      d2xx_failed("Heron", r.error());
    }
    if (auto r = sources_.curlew_enumerate()) {
      for (const auto& [serial, description] : *r)
        add_detected_device(list, serial, curlew_name(serial, description), table_);
    } else {
      d2xx_failed("Curlew", r.error());
    }
  }
  if (auto r = sources_.osprey_controllers()) {
    for (const auto& serial : *r) add_detected_device(list, serial, osprey_name(serial), table_);
  } else {
    log_line(false, fmt::format("hotplug: Osprey enumeration unavailable ({})", r.error()));
  }
  if (auto r = sources_.plover_enumerate(hw::kPloverPrefix)) {
    for (const auto& serial : *r) add_detected_device(list, serial, "Plover", table_);
  } else {
    log_line(false, fmt::format("hotplug: Plover enumeration unavailable ({})", r.error()));
  }
  sources_.osprey_fill(list, previous_);
  sources_.registry_refresh(list, previous_);
  return list;
}

std::optional<std::vector<HwDeviceInfo>> HotplugScanner::pass() {
  auto list = scan();
  if (!list) return std::nullopt;
  if (previous_ && *previous_ == *list) return std::nullopt;
  previous_ = *list;
  return list;
}

void offer_device(ServerState& state, Workspace& ws) {
  std::optional<FileOrigin> origin = ws.file_origin();
  if (!origin) return;
  const std::vector<HwDeviceInfo> devices = state.devices.copy();
  if (!origin->serial) return;
  for (const auto& d : devices)
    if (d.serial == *origin->serial) {
      ws.attach_device(d.serial, d.description);
      return;
    }
  auto family = hw::family_from_serial(*origin->serial);
  if (!family) return;
  for (const auto& d : devices) {
    if (hw::family_from_serial(d.serial) != family) continue;
    if (hw::channel_count(family, d.serial) < origin->channels.size()) continue;
    ws.send(server_msg_to_json(server_msg::DeviceOffer{origin->device_name, d.serial, d.description}));
    return;
  }
}

void publish_devices(ServerState& state, const std::vector<HwDeviceInfo>& list) {
  for (const auto& d : list) log_line(false, device_log_line(d));
  state.devices.with([&](std::vector<HwDeviceInfo>& held) { held = list; });
  state.events.send(std::make_shared<const std::string>(hw_devices_message(state, list, std::nullopt)));
  for (const auto& ws : state.workspaces.snapshot()) {
    WorkspaceDevice device = ws->device();
    if (const auto* hwd = std::get_if<HardwareDevice>(&device)) {
      bool booting = false;
      for (const auto& d : list)
        if (d.serial == hwd->serial && d.booting) booting = true;
      ws->set_device_starting(booting);
    }
    offer_device(state, *ws);
  }
}

std::shared_ptr<DeviceSources> hardware_device_sources() { return std::make_shared<HwDeviceSources>(); }

bool start_hotplug_monitor(std::shared_ptr<ServerState> state, std::shared_ptr<DeviceSources> sources) {
  auto simulated = simulated_devices();
  if (!simulated) {
    auto libraries = sources->d3xx_libraries();
    if (libraries.empty())
      log_line(false,
               "hotplug: no FTD3XX library loaded, so Egret and Osprey data links are unavailable; Heron, Curlew, "
               "Plover and Osprey controllers are still detected");
    for (const auto& name : libraries) log_line(false, "hotplug: using " + name);
  }
  ServerState* raw = state.get();
  bool started = raw->gate.spawn("hotplug", [state = std::move(state), sources = std::move(sources),
                                             simulated = std::move(simulated)](const Gate::Pass& pass) mutable {
    HotplugScanner scanner(*sources, std::move(simulated), state->environment->model_table.get());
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
