// The Egret's firmware: the version its status word reports against the
// package, and the update of the FPGA image in the flash behind the FPGA
// (recovery check, erase, program, reboot, reopen).
#pragma once

#include <memory>
#include <string>

#include "core/result.h"
#include "hw/egret/device.h"
#include "hw/firmware/package.h"

namespace quarvel::hw::egret {

Result<firmware::FirmwareStatus, EgretError> check_firmware(const std::string& serial,
                                                            const firmware::FirmwarePackage& package,
                                                            Clock& clock = Clock::system());
Result<void, EgretError> update_firmware(const std::string& serial, const firmware::FirmwarePackage& package,
                                         bool force, const firmware::FirmwareProgressFn& progress,
                                         const firmware::CancelCheckFn& cancelled, Clock& clock = Clock::system());
// Reboots the FPGA, closes the device and waits for it to come back.
Result<void, EgretError> restart_after_update(std::unique_ptr<EgretDevice> device, const std::string& serial);

}  // namespace quarvel::hw::egret
