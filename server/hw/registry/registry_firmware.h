// The firmware dispatch's drivers: each family's driver in the registry.
#pragma once

#include "hw/firmware/package.h"
#include "hw/registry/driver_registry.h"

namespace quarvel::hw {

// Keeps nothing between calls beyond the registry reference, so an update does not depend on an
// earlier check: family, serial and package come in again each time.
class RegistryFirmwareDrivers final : public firmware::FirmwareDrivers {
 public:
  explicit RegistryFirmwareDrivers(const DriverRegistry& drivers) : drivers_(drivers) {}

  Result<std::vector<firmware::FirmwareImageRow>, firmware::DriverFailure> check(
      DeviceFamily family, const std::string& serial, const firmware::FirmwarePackage& package) override;
  Result<void, firmware::DriverFailure> update(DeviceFamily family, const std::string& serial,
                                               const firmware::FirmwarePackage& package, bool force,
                                               const firmware::FirmwareProgressFn& progress,
                                               const firmware::CancelCheckFn& cancelled) override;

 private:
  // Borrowed, not owned: the registry must outlive this object, since both calls find their driver
  // through it.
  const DriverRegistry& drivers_;
};

}  // namespace quarvel::hw
