#include "hw/osprey/scan.h"

#include <algorithm>

#include "core/log.h"
#include "hw/model_table/device_family.h"
#include "hw/osprey/controller_usb.h"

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
  static constexpr std::string_view kNames[] = {"Osprey-S", "Osprey-M", "Osprey-L"};
  if (serial.size() >= 7)
    for (size_t i = 0; i < std::size(kOspreyPrefixes); ++i)
      if (serial.starts_with(kOspreyPrefixes[i])) return std::string(kNames[i]);
  return "Osprey";
}

Result<std::vector<std::string>, std::string> scan(UsbHost& host) { return list_controllers(host); }

Result<ListingStatus, std::string> status_unavailable(const std::string&) {
  return err(std::string("the Osprey data link is not part of this build"));
}

void fill_status(std::vector<DeviceListing>& list, const std::optional<std::vector<DeviceListing>>& previous,
                 const StatusReader& read) {
  const std::vector<std::string> held = collect_registry_serials();
  for (auto& d : list) {
    if (!osprey_model_id(d.serial)) continue;
    const DeviceListing* before = find_serial(previous, d.serial);
    if (std::find(held.begin(), held.end(), d.serial) != held.end()) {
      if (before) {
        d.probes = before->probes;
        d.booting = before->booting;
      }
      continue;
    }
    auto status = read(d.serial);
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

}  // namespace quarvel::hw::osprey
