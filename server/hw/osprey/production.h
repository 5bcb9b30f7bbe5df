// The maker's bench steps on an Osprey: a new serial number written to the
// controller's "sn.txt", and holding or releasing the reset of chosen data
// core bridges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/osprey/errors.h"
#include "hw/osprey/models.h"
#include "hw/transports/ftdi/clock.h"
#include "hw/transports/usb/usb_host.h"

namespace quarvel::hw::osprey {

// 13 ASCII digits with an Osprey prefix.
Result<OspreyModel, OspreyError> validate_serial(const std::string& text);

Result<void, OspreyError> set_serial_number(UsbHost& host, const std::string& serial, const std::string& new_serial,
                                            Clock& clock = Clock::system());

// No groups: every group (mask 0xFF).
Result<void, OspreyError> reset_ft601_bridge(UsbHost& host, const std::string& serial,
                                             const std::vector<uint8_t>& groups, bool held,
                                             Clock& clock = Clock::system());

}  // namespace quarvel::hw::osprey
