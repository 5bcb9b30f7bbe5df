/*
 * Answers what a workspace's device is, according to the kind of device it holds. A demo model
 * gets fixed rows, a file origin gets the name the file kept together with an explaining error,
 * and hardware is read through its family's driver with retries. Serial and model are filled in
 * before the hardware read, so an answer that carries an error still says which device it is
 * about.
 */
#include "devjobs/device_info.h"

#include <fmt/format.h>

#include "devjobs/firmware_check.h"
#include "hw/model_table/device_family.h"
#include "workspace/workspace_facts.h"

namespace quarvel::devjobs {
namespace {

constexpr std::string_view kHeldHint = "The device may be held by another workspace or another program.";

DeviceInfoRow from_driver(hw::InfoRow r) { return {std::move(r.label), std::move(r.value), r.healthy, r.dim}; }

}  // namespace

DeviceInfoRow plain_row(std::string label, std::string value) { return {std::move(label), std::move(value), {}, false}; }
DeviceInfoRow placeholder_row(std::string label) { return {std::move(label), std::string(kPlaceholder), {}, true}; }

std::vector<DeviceInfoRow> demo_rows(const DemoModel& model) {
  std::vector<DeviceInfoRow> rows{plain_row("Device model", std::string(model.display_name)),
                                  placeholder_row("Serial number")};
  if (model.letter_labels) {
    for (const char* label : {"Controller version", "Core version", "Device temperature", "Motherboard clock"})
      rows.push_back(placeholder_row(label));
    // One row per group, lettered from A: a model with 6 groups gets Probe A to Probe F.
    for (uint32_t g = 0; g < model.groups; ++g) rows.push_back(placeholder_row(fmt::format("Probe {}", char('A' + g))));
  } else if (model.id == "egret" || model.id == "egret-x") {
    for (const char* label : {"Software version", "Hardware version", "Sampling clock"}) rows.push_back(placeholder_row(label));
    for (int bank = 1; bank <= 4; ++bank) rows.push_back(placeholder_row(fmt::format("Memory bank {}", bank)));
  } else {
    rows.push_back(placeholder_row("Software version"));
  }
  return rows;
}

Result<std::vector<DeviceInfoRow>, std::string> read_device(const WorkspaceEnvironment& env, const std::string& serial,
                                                            const Pacing& pacing) {
  std::vector<DeviceInfoRow> rows;
  std::string last;
  const AttemptEnd end = with_attempts(pacing, [&] {
    // The family is looked up inside the attempt, so a serial of no family is retried like a
    // failed read and reported after the last attempt.
    const std::optional<hw::DeviceFamily> family = hw::family_from_serial(serial);
    if (!family) {
      last = no_family_text(serial);
      return AttemptEnd::retry;
    }
    auto read = env.driver_registry().for_family(family).device_info(serial);
    if (!read) {
      last = fmt::format("Cannot read {}: {}. {}", serial, read.error().message(), kHeldHint);
      return AttemptEnd::retry;
    }
    // Filled only once the driver has answered, so a failed attempt leaves no partial rows behind.
    rows = {plain_row("Device model", std::string(hw::display_name(*family, serial))), plain_row("Serial number", serial)};
    for (auto& r : *read) rows.push_back(from_driver(std::move(r)));
    return AttemptEnd::done;
  });
  if (end == AttemptEnd::done) return rows;
  return err(std::move(last));
}

server_msg::DeviceInfo device_info(Workspace& ws, uint32_t id, const Pacing& pacing) {
  const DeviceDescription description = device_description(ws);
  const WorkspaceDevice device = ws.device();
  server_msg::DeviceInfo m;
  m.id = id;
  if (const auto* demo = std::get_if<DemoDevice>(&device)) {
    m.model = std::string(demo->model->id);
    m.rows = demo_rows(*demo->model);
    return m;
  }
  if (const auto* file = std::get_if<FileOrigin>(&device)) {
    if (file->serial) {
      m.serial = *file->serial;
      if (auto family = hw::family_from_serial(*file->serial)) m.model = std::string(hw::model_id(*family, m.serial));
    } else {
      // Without a serial the saved device key is the only identity left, so a file saved from a
      // demo gives a model such as "plover".
      m.model = file->device_key;
    }
    m.rows = {plain_row("Device model", description.name)};
    // The error is set although a row is given: it tells the client why there is no more than that
    // row.
    m.error = std::string(kFileDeviceText);
    return m;
  }
  const auto& hw = std::get<HardwareDevice>(device);
  m.serial = hw.serial;
  if (auto family = hw::family_from_serial(hw.serial)) m.model = std::string(hw::model_id(*family, hw.serial));
  // Checked before any driver call, because a read would take the link the capture is using.
  if (ws.capture().is_capturing()) {
    m.error = std::string(kCapturingInfoText);
    return m;
  }
  auto rows = read_device(ws.environment(), hw.serial, pacing);
  if (rows) m.rows = std::move(*rows);
  else m.error = std::move(rows.error());
  return m;
}

server_msg::DeviceInfo device_info_failed(uint32_t id) {
  server_msg::DeviceInfo m;
  m.id = id;
  m.error = std::string(kInfoPanickedText);
  return m;
}

}  // namespace quarvel::devjobs
