/*
 * Builds the Osprey part of a device scan in three steps: enumerate controllers, name each by its
 * serial, then fill in probes and booting flag. The status read is passed in as a function, so the
 * merge rules do not depend on USB access. The previous scan's listing is the fallback whenever a
 * device cannot or must not be read now.
 */
#include "hw/osprey/scan.h"

#include <algorithm>

#include "core/log.h"
#include "hw/model_table/device_family.h"
#include "hw/osprey/controller_usb.h"
#include "hw/osprey/driver.h"
#include "hw/osprey/open.h"
#include "hw/scan/device_scan.h"
#include "hw/transports/transports.h"

namespace quarvel::hw::osprey {
namespace {

const DeviceListing* find_serial(const std::optional<std::vector<DeviceListing>>& list, const std::string& serial) {
  if (!list) return nullptr;
  for (const auto& d : *list)
    if (d.serial == serial) return &d;
  return nullptr;
}

}  // namespace

std::string listing_name(std::string_view serial) {
  // Paired by index with kOspreyPrefixes: keep both in the same order, with a name for every
  // prefix, because the loop bound comes from the prefixes.
  static constexpr std::string_view kNames[] = {"Osprey-S", "Osprey-M", "Osprey-L"};
  if (serial.size() >= 7)
    for (size_t i = 0; i < std::size(kOspreyPrefixes); ++i)
      if (serial.starts_with(kOspreyPrefixes[i])) return std::string(kNames[i]);
  return "Osprey";
}

Result<std::vector<std::string>, std::string> scan(UsbHost& host) { return list_controllers(host); }

void fill_status(std::vector<DeviceListing>& list, const std::optional<std::vector<DeviceListing>>& previous,
                 const StatusReader& read) {
  const std::vector<std::string> held = collect_registry_serials();
  for (auto& d : list) {
    if (!osprey_model_id(d.serial)) continue;
    const DeviceListing* before = find_serial(previous, d.serial);
    // This test must come before the read, since a held device must not be touched. Without an
    // earlier listing its entry stays as it was added.
    if (std::find(held.begin(), held.end(), d.serial) != held.end()) {
      if (before) {
        d.probes = before->probes;
        d.booting = before->booting;
      }
      continue;
    }
    auto status = read(d.serial);
    // An in-use status is a success that carries no probes, so it is handled first; taking its
    // fields would wipe the probes already listed.
    if (status && status->in_use) {
      if (before) {
        d.probes = before->probes;
        d.booting = before->booting;
      }
    } else if (status) {
      d.probes = std::move(status->probes);
      d.booting = status->booting;
    } else if (before) {
      d.probes = before->probes;
      d.booting = before->booting;
    } else {
      d.booting = true;
      log_line(false, "hotplug: cannot read " + d.serial + "'s status (" + status.error() + ")");
    }
  }
}

ScanOutcome scan_outcome(const Result<std::vector<std::string>, std::string>& controllers,
                         const std::optional<ScannedDevices>& previous, const StatusReader& read) {
  // A failed enumeration is reported as a failure, so it is not mistaken for an empty device list.
  if (!controllers) return ScanFailure{"hotplug: Osprey enumeration unavailable (" + controllers.error() + ")"};
  ScannedDevices out;
  for (const auto& serial : *controllers) add_listing(out, serial, listing_name(serial));
  fill_status(out, previous, read);
  return out;
}

DeviceCall<ScanOutcome> Driver::scan(const std::optional<ScannedDevices>& previous) const {
  if (!listing_) return not_available();
  UsbHost& host = listing_->usb();
  return scan_outcome(osprey::scan(host), previous,
                      [&host](const std::string& serial) { return listing_status(host, serial); });
}

}  // namespace quarvel::hw::osprey
