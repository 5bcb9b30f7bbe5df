// The Plover's firmware: the version its status reports against the
// package, and the update of the FPGA image in the configuration flash
// behind the FPGA over the serial link (recovery check, erase, program,
// restart, reopen).
#pragma once

#include <string>

#include "core/result.h"
#include "hw/firmware/package.h"
#include "hw/plover/device.h"

namespace quarvel::hw::plover {

Result<firmware::FirmwareStatus, PloverError> check_firmware(const Transports& t, const std::string& serial,
                                                             const firmware::FirmwarePackage& package,
                                                             Clock& clock = Clock::system());
Result<void, PloverError> update_firmware(const Transports& t, const std::string& serial,
                                          const firmware::FirmwarePackage& package, bool force,
                                          const firmware::FirmwareProgressFn& progress,
                                          const firmware::CancelCheckFn& cancelled, Clock& clock = Clock::system());
// Restarts the device, closes the link and waits for it to come back.
Result<void, PloverError> restart_after_update(const Transports& t, PloverLink link, const std::string& serial);

}  // namespace quarvel::hw::plover
