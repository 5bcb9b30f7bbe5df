/*
 * Carries one firmware update from refusal checks to the outcome sent to the clients.
 * update_firmware hands the work to run_update, whose empty result means success, then logs and
 * broadcasts what came back. run_update holds a registry entry while hw::firmware::update calls
 * back into it for throttled progress and for the cancel check. cancel_io reaches a running update
 * through the flag JobBook keeps for it.
 */
#include "devjobs/firmware_update.h"

#include <fmt/format.h>

#include "devjobs/firmware_check.h"
#include "hw/model_table/device_family.h"
#include "hw/registry/registry_firmware.h"
#include "hw/scan/device_registry.h"
#include "protocol/server_msg.h"

namespace quarvel::devjobs {
namespace {

using hw::firmware::FirmwareError;

// None on success, else the error text.
std::optional<std::string> run_update(Workspace& ws, bool force, const CancelFlag& cancel, const std::stop_token& stop,
                                      const UpdateClock& clock) {
  // A copy, so `hw` points into this frame and stays valid until the update returns.
  const WorkspaceDevice device = ws.device();
  const auto* hw = std::get_if<HardwareDevice>(&device);
  if (!hw) return std::string(kNoDeviceText);
  if (ws.capture().is_capturing()) return std::string(kCapturingUpdateText);
  const std::optional<hw::DeviceFamily> family = hw::family_from_serial(hw->serial);
  if (!family) return no_family_text(hw->serial);

  ws.log(fmt::format("firmware update starting on {}", hw->serial));
  // Listed while it is off the bus restarting; removed on every path.
  hw::DeviceRegistration listed = hw::DeviceRegistry::process().register_serial(hw->serial);
  // Shared because std::function copies its callable and the throttle's mutex can't be copied;
  // each copy of the callback then counts from the same last report.
  auto throttle = std::make_shared<ProgressThrottle>(clock.now());
  const hw::firmware::FirmwareProgressFn progress = [&ws, throttle, now = clock.now](const std::string& step,
                                                                                     uint64_t done, uint64_t total) {
    if (!throttle->admit(done, total, now())) return;
    ws.send(server_msg_to_json(server_msg::FirmwareProgress{step, done, total}));
  };
  const std::stop_token closed = ws.device_stop_token();
  // Closing the workspace or stopping the server cancels it too.
  const hw::firmware::CancelCheckFn cancelled = [cancel, stop, closed] {
    return (cancel && cancel->load()) || stop.stop_requested() || closed.stop_requested();
  };
  hw::RegistryFirmwareDrivers drivers(ws.environment().driver_registry());
  auto done = hw::firmware::update(*family, hw->serial, force, progress, cancelled, drivers);
  if (done) return std::nullopt;
  if (done.error().kind == FirmwareError::Kind::Cancelled) return std::string(kCancelledText);
  return done.error().message();
}

}  // namespace

bool ProgressThrottle::admit(uint64_t done, uint64_t total, Clock::time_point now) {
  std::lock_guard g(lock_);
  // A clock that went backwards counts as no time passed.
  const auto passed = now > last_ ? now - last_ : Clock::duration::zero();
  // After a report admitted at 0 ms, one at 60 ms is dropped and leaves last_ alone, so one at 100
  // ms passes. With total 0 the first test is false and the report goes out.
  if (done < total && passed < kInterval) return false;
  last_ = now;
  return true;
}

std::string firmware_done_message(std::optional<std::string> error) {
  return server_msg_to_json(server_msg::FirmwareDone{std::move(error)});
}

void cancel_io(Workspace& ws) {
  ws.jobs().request_cancel();
  // A save, load, export or overlay apply that runs takes it; else the update.
  if (ws.jobs().running() || ws.jobs().io_cancel_requested()) return;
  JobBook::process().cancel_update(ws);
}

void update_firmware(Workspace& ws, bool force, const CancelFlag& cancel, const std::stop_token& stop,
                     const UpdateClock& clock) {
  // A refusal takes the same way out as a failed update, and run_update's registry entry is gone
  // before the clients are told.
  const std::optional<std::string> error = run_update(ws, force, cancel, stop, clock);
  if (error) ws.log(fmt::format("firmware update failed: {}", *error));
  else ws.log("firmware update done");
  ws.send(firmware_done_message(error));
}

}  // namespace quarvel::devjobs
