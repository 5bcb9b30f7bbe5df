// How Ospreys are found: controllers on the USB host, named by the model
// their serial gives, then each one's probes and booting flag from its
// status read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "hw/driver/scan_outcome.h"
#include "hw/scan/device_registry.h"
#include "hw/transports/usb/usb_host.h"

namespace quarvel::hw::osprey {

// "Osprey-S", "Osprey-M" or "Osprey-L" by the serial, else "Osprey".
std::string listing_name(std::string_view serial);

Result<std::vector<std::string>, std::string> scan(UsbHost& host);

// What a status read gives the device list.
struct ListingStatus {
  std::vector<std::optional<ProbeModel>> probes;
  bool booting = false;
  // Nothing was read: an open of this process holds the controller, so it is
  // in use here, not starting up.
  bool in_use = false;
};
using StatusReader = std::function<Result<ListingStatus, std::string>(const std::string& serial)>;

// Fills the Osprey entries of `list`. Devices a firmware or production job
// holds are never read and keep their earlier listing; an unreadable one
// keeps its earlier listing, or is booting (with one log line) without one;
// one in use by this process keeps its earlier listing, or has no probes
// listed yet.
void fill_status(std::vector<DeviceListing>& list, const std::optional<std::vector<DeviceListing>>& previous,
                 const StatusReader& read);

// The Osprey's part of a hot-plug pass: the controllers listed, named, then
// their status filled.
ScanOutcome scan_outcome(const Result<std::vector<std::string>, std::string>& controllers,
                         const std::optional<ScannedDevices>& previous, const StatusReader& read);

}  // namespace quarvel::hw::osprey
