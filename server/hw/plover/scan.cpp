/*
 * Turns the machine's USB serial ports into the Plover listing of a hot-plug pass: the driver
 * fetches the ports, the filter reduces them to device serials, and those become an outcome.
 */
#include "hw/plover/scan.h"

#include <algorithm>

#include "hw/plover/driver.h"
#include "hw/plover/serial_link.h"
#include "hw/scan/device_scan.h"
#include "hw/transports/transports.h"

namespace quarvel::hw::plover {

std::vector<std::string> scan(std::vector<platform::UsbSerialPort> ports, std::string_view prefix) {
  std::vector<std::string> out;
  // One entry per device: its interfaces' letters dropped.
  for (auto& p : ports) {
    std::string serial = normalised_serial(p.usb_serial);
    // Interfaces 1003250012A and 1003250012B both normalise to 1003250012 and give one entry, in
    // the place of the first.
    if (std::string_view(serial).starts_with(prefix) && std::find(out.begin(), out.end(), serial) == out.end())
      out.push_back(std::move(serial));
  }
  return out;
}

ScanOutcome scan_outcome(const Result<std::vector<std::string>, std::string>& serials) {
  if (!serials) return ScanFailure{"hotplug: Plover enumeration unavailable (" + serials.error() + ")"};
  ScannedDevices out;
  for (const auto& serial : *serials) add_listing(out, serial, kListingName);
  return out;
}

DeviceCall<ScanOutcome> Driver::scan(const std::optional<ScannedDevices>&) const {
  // Without transports there is nothing to enumerate.
  if (!listing_) return not_available();
  return scan_outcome(plover::scan(listing_->serial_ports(), kSerialPrefix));
}

}  // namespace quarvel::hw::plover
