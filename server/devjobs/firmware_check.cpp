/*
 * Finds out whether a workspace's hardware needs a firmware update. The family's package is
 * compared with the device through the driver registry, with retries, and the images are summed up
 * in one state. Refusals and failures use the same message with the state unknown and an error
 * text. The background check first takes its turn from the job book, then runs the same check on
 * the workspace's gate and sends the answer as JSON.
 */
#include "devjobs/firmware_check.h"

#include <fmt/format.h>

#include "devjobs/job_book.h"
#include "hw/model_table/device_family.h"
#include "hw/registry/registry_firmware.h"
#include "protocol/server_msg.h"

namespace quarvel::devjobs {
namespace {

using hw::firmware::FirmwareError;

std::string_view kind_name(hw::firmware::ImageKind k) {
  switch (k) {
    case hw::firmware::ImageKind::fpga: return "fpga";
    case hw::firmware::ImageKind::mcu: return "mcu";
    case hw::firmware::ImageKind::recovery: return "recovery";
  }
  // Reached only by a value outside the three enumerators, so that each path returns a name.
  return "fpga";
}

server_msg::FirmwareStatus failed(uint32_t id, std::string serial, std::string model, std::string error) {
  server_msg::FirmwareStatus m;
  m.id = id;
  m.serial = std::move(serial);
  m.model = std::move(model);
  m.state = FirmwareState::unknown;
  m.error = std::move(error);
  return m;
}

}  // namespace

std::string no_family_text(std::string_view serial) {
  return fmt::format("Serial number {} belongs to no device family this server knows.", serial);
}

Result<hw::firmware::FirmwareStatus, std::string> firmware_status_with_retry(const WorkspaceEnvironment& env,
                                                                             const std::string& serial,
                                                                             const Pacing& pacing) {
  const std::optional<hw::DeviceFamily> family = hw::family_from_serial(serial);
  // Answered before the first attempt, since asking again would not give the serial a family.
  if (!family) return err(no_family_text(serial));
  hw::RegistryFirmwareDrivers drivers(env.driver_registry());
  std::optional<hw::firmware::FirmwareStatus> got;
  std::string last;
  const AttemptEnd end = with_attempts(pacing, [&] {
    auto status = hw::firmware::status(*family, serial, drivers);
    if (status) {
      got = std::move(*status);
      return AttemptEnd::done;
    }
    last = status.error().message();
    // No package, or a family this server does not update: asking again
    // changes nothing.
    return status.error().kind == FirmwareError::Kind::NoPackage ? AttemptEnd::final : AttemptEnd::retry;
  });
  if (end == AttemptEnd::done) return std::move(*got);
  // A final error is passed on as it stands. One that outlasted the attempts gets the serial put
  // in front, as in "Cannot read 1004250001: no answer 4."
  if (end == AttemptEnd::final) return err(std::move(last));
  return err(fmt::format("Cannot read {}: {}.", serial, last));
}

server_msg::FirmwareStatus firmware_status(Workspace& ws, uint32_t id, const Pacing& pacing) {
  // Kept as a local value because `hw` below points into it until the answer is built.
  const WorkspaceDevice device = ws.device();
  if (std::holds_alternative<DemoDevice>(device)) return failed(id, {}, {}, std::string(kDemoFirmwareText));
  const auto* hw = std::get_if<HardwareDevice>(&device);
  if (!hw) return failed(id, {}, {}, std::string(kNoDeviceText));
  const std::optional<hw::DeviceFamily> family = hw::family_from_serial(hw->serial);
  // Worked out before the capture check, so that a refusal or a failed read can still name the
  // model. It is empty for a serial of no family.
  std::string model = family ? std::string(hw::model_id(*family, hw->serial)) : std::string();
  if (ws.capture().is_capturing()) return failed(id, hw->serial, std::move(model), std::string(kCapturingCheckText));
  auto status = firmware_status_with_retry(ws.environment(), hw->serial, pacing);
  if (!status) return failed(id, hw->serial, std::move(model), std::move(status.error()));
  server_msg::FirmwareStatus m;
  m.id = id;
  m.serial = hw->serial;
  m.model = std::move(model);
  m.release = std::move(status->release);
  // Starts as true, so a status without images counts as up to date; one stale image turns it
  // false for good.
  bool all_current = true;
  for (const auto& image : status->images) {
    m.images.push_back({std::string(kind_name(image.kind)), image.label, image.up_to_date});
    all_current = all_current && image.up_to_date;
  }
  m.state = all_current ? FirmwareState::up_to_date : FirmwareState::update_available;
  return m;
}

server_msg::FirmwareStatus firmware_check_failed(uint32_t id) { return failed(id, {}, {}, std::string(kCheckPanickedText)); }

bool spawn_firmware_check(const WorkspaceRef& ws) {
  if (!ws || !JobBook::process().take_firmware_check(*ws)) return false;
  // The task holds a weak reference, so a waiting check does not keep a closed workspace alive. It
  // locks the workspace for the length of the check and ends without a message if it is gone.
  std::weak_ptr<Workspace> weak = ws;
  return ws->gate().spawn("firmware check", [weak](const Gate::Pass&) {
    WorkspaceRef held = weak.lock();
    if (!held) return;
    held->send(server_msg_to_json(firmware_status(*held, 0)));
  });
}

}  // namespace quarvel::devjobs
