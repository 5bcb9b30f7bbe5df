// The Osprey's firmware check and update over its configuration link. Each
// image lives on the controller as a named file with a ".hash" companion
// holding the image's SHA-256; the check compares the CRC-32 of that digest,
// the update writes and verifies both files, restarts the device and waits
// for it to come back with its cores started.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"
#include "hw/firmware/package.h"
#include "hw/osprey/config_link.h"
#include "hw/osprey/errors.h"
#include "hw/transports/ftdi/clock.h"
#include "hw/transports/usb/usb_host.h"

namespace quarvel::hw::osprey {

std::array<uint8_t, 32> sha256_of(std::span<const uint8_t> bytes);

// A package's device file names are bare names: the controller's storage is
// flat and nothing from a package may point elsewhere.
Result<void, OspreyError> check_device_files(const firmware::FirmwarePackage& package);

Result<firmware::FirmwareStatus, OspreyError> compare_images(OspreyLink& link, const firmware::FirmwarePackage& package);

struct UpdateCalls {
  firmware::FirmwareProgressFn progress;
  firmware::CancelCheckFn cancelled;
};

Result<void, OspreyError> update_firmware(UsbHost& host, const std::string& serial,
                                          const firmware::FirmwarePackage& package, bool force,
                                          const UpdateCalls& calls, Clock& clock = Clock::system());

}  // namespace quarvel::hw::osprey
