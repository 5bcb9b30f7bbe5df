/*
 * Carries a firmware check or update to the driver of the device's family and turns the driver's
 * errors into the firmware side's failure type. Both calls look the driver up in the registry anew
 * and send errors through failure_of.
 */
#include "hw/registry/registry_firmware.h"

namespace quarvel::hw {
namespace {

// The first field is true just for a cancelled call, so a caller can tell a stop from a fault
// without reading the message.
firmware::DriverFailure failure_of(const DeviceCallFailure& f) {
  if (f.kind == DeviceCallError::cancelled) return {true, f.message()};
  return {false, f.message()};
}

}  // namespace

Result<std::vector<firmware::FirmwareImageRow>, firmware::DriverFailure> RegistryFirmwareDrivers::check(
    DeviceFamily family, const std::string& serial, const firmware::FirmwarePackage& package) {
  auto rows = drivers_.for_family(family).firmware_status(serial, package);
  if (!rows) return err(failure_of(rows.error()));
  // *rows is an lvalue inside the local Result; without the move the whole vector would be copied.
  return std::move(*rows);
}

Result<void, firmware::DriverFailure> RegistryFirmwareDrivers::update(DeviceFamily family, const std::string& serial,
                                                                      const firmware::FirmwarePackage& package,
                                                                      bool force,
                                                                      const firmware::FirmwareProgressFn& progress,
                                                                      const firmware::CancelCheckFn& cancelled) {
  auto done = drivers_.for_family(family).update_firmware(serial, {package, force, progress, cancelled});
  if (!done) return err(failure_of(done.error()));
  return {};
}

}  // namespace quarvel::hw
