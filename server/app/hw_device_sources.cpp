/*
 * Answers the monitor's questions about connected devices by asking the D2XX, D3XX, Osprey and
 * serial-port layers and turning their records and errors into the app's types. The enumerating
 * methods return serials, with descriptions where the layer has them. osprey_fill and
 * registry_refresh instead rework a device list in place, with the previous list at hand. An
 * object holds just its two callbacks; the libraries, open counts and device registry are reached
 * through the hw layer.
 */
#include "app/hw_device_sources.h"

#include <algorithm>

#include "core/log.h"
#include "hw/device_family.h"
#include "hw/device_registry.h"
#include "hw/ftdi/d2xx.h"
#include "hw/ftdi/d3xx.h"
#include "hw/osprey/controller_usb.h"

namespace quarvel::app {
namespace {

// The flag in ListingError tells the two failures apart: true when the library itself could not be
// had, false when it is there but the listing failed. Callers rely on it to report a missing
// library differently.
Result<std::vector<SerialAndDescription>, ListingError> d2xx_listing(std::string_view prefix) {
  const auto& library = hw::d2xx::library();
  if (const auto* reason = std::get_if<std::string>(&library))
    return err(ListingError{true, hw::d2xx::D2xxError::library_unavailable(*reason).message()});
  auto listed = hw::d2xx::list_devices(std::get<hw::d2xx::ApiRef>(library), prefix);
  if (!listed) return err(ListingError{false, listed.error().message()});
  std::vector<SerialAndDescription> out;
  for (auto& d : *listed) out.emplace_back(std::move(d.serial), std::move(d.description));
  return out;
}

// Null means either no previous list or no such serial. The pointer leads into the list, so it
// holds only while that list is unchanged.
const HwDeviceInfo* find_serial(const std::optional<std::vector<HwDeviceInfo>>& list, const std::string& serial) {
  if (!list) return nullptr;
  for (const auto& d : *list)
    if (d.serial == serial) return &d;
  return nullptr;
}

// The registry keeps the device layer's record of a listing; the numbering
// of the probe models is the same in both.
hw::DeviceListing to_listing(const HwDeviceInfo& d) {
  hw::DeviceListing l{d.serial, d.description, d.model, {}, d.booting};
  // Empty slots are copied as empty, so a probe keeps its index on both sides.
  for (const auto& p : d.probes)
    l.probes.push_back(p ? std::optional(static_cast<quarvel::ProbeModel>(*p)) : std::nullopt);
  return l;
}

HwDeviceInfo from_listing(const hw::DeviceListing& l) {
  HwDeviceInfo d{l.serial, l.description, l.model, {}, l.booting};
  // Converts by number, so a model added to one enum needs the same value in the other.
  for (const auto& p : l.probes) d.probes.push_back(p ? std::optional(static_cast<ProbeModel>(*p)) : std::nullopt);
  return d;
}

std::vector<hw::DeviceListing> to_listings(const std::vector<HwDeviceInfo>& list) {
  std::vector<hw::DeviceListing> out;
  out.reserve(list.size());
  for (const auto& d : list) out.push_back(to_listing(d));
  return out;
}

}  // namespace

Result<OspreyStatus, std::string> osprey_status_unavailable(const std::string&) {
  return err(std::string("the Osprey data link is not part of this build"));
}

// A name's position is the library index that d3xx_enumerate takes.
std::vector<std::string> HwDeviceSources::d3xx_libraries() {
  std::vector<std::string> names;
  for (const auto& api : hw::d3xx::libraries()) names.push_back(api->name);
  return names;
}

size_t HwDeviceSources::open_d3xx_handles() { return hw::d3xx::open_count(); }

Result<std::vector<SerialAndDescription>, std::string> HwDeviceSources::d3xx_enumerate(size_t library,
                                                                                       std::string_view prefix) {
  const auto& libraries = hw::d3xx::libraries();
  // The index comes from the caller, so one past the end gives an error rather than a read outside
  // the list.
  if (library >= libraries.size()) return err(std::string("no such FTD3XX library"));
  auto listed = hw::d3xx::enumerate(libraries[library], prefix);
  if (!listed) return err(listed.error().message());
  std::vector<SerialAndDescription> out;
  for (auto& d : *listed) out.emplace_back(std::move(d.serial), std::move(d.description));
  return out;
}

size_t HwDeviceSources::claimed_d2xx_serials() { return hw::d2xx::claimed_count(); }

Result<std::vector<SerialAndDescription>, ListingError> HwDeviceSources::heron_enumerate() {
  return d2xx_listing("100421");
}

Result<std::vector<SerialAndDescription>, ListingError> HwDeviceSources::curlew_enumerate() {
  // The prefix is wider than the family: a Plover serial such as 1003250P starts with 1003 too.
  // The filter below therefore decides what counts as a Curlew.
  auto listed = d2xx_listing("1003");
  if (!listed) return listed;
  std::erase_if(*listed, [](const SerialAndDescription& d) { return !hw::is_curlew_serial(d.first); });
  return listed;
}

Result<std::vector<std::string>, std::string> HwDeviceSources::osprey_controllers() {
  return hw::osprey::list_controllers();
}

// Several ports can carry the same USB serial, so a serial is taken once, in port order. With
// prefix "1003250", ports 1003250P, 1003250P and X give just 1003250P. No match is an empty list,
// not an error.
Result<std::vector<std::string>, std::string> HwDeviceSources::plover_enumerate(std::string_view prefix) {
  std::vector<std::string> out;
  for (auto& p : serial_ports_())
    if (std::string_view(p.usb_serial).starts_with(prefix) &&
        std::find(out.begin(), out.end(), p.usb_serial) == out.end())
      out.push_back(std::move(p.usb_serial));
  return out;
}

void HwDeviceSources::osprey_fill(std::vector<HwDeviceInfo>& list,
                                  const std::optional<std::vector<HwDeviceInfo>>& previous) {
  // Devices a firmware or production job holds are never probed.
  const std::vector<std::string> held = hw::collect_registry_serials();
  for (auto& d : list) {
    // Other families share the list and pass through untouched.
    if (!hw::osprey_model_id(d.serial)) continue;
    const HwDeviceInfo* before = find_serial(previous, d.serial);
    if (std::find(held.begin(), held.end(), d.serial) != held.end()) {
      // A held device that was not listed before keeps the probes and flag it came with.
      if (before) {
        d.probes = before->probes;
        d.booting = before->booting;
      }
      continue;
    }
    auto status = osprey_status_(d.serial);
    if (status) {
      d.probes = std::move(status->probes);
      d.booting = status->booting;
    } else if (before) {
      // A failed read of a known device repeats its last values, so a passing fault does not look
      // like a change.
      d.probes = before->probes;
      d.booting = before->booting;
    } else {
      // With nothing to fall back on, the device counts as booting. Once this entry is in the
      // previous list, further failures take the branch above: the flag stays true and the line is
      // not logged again.
      d.booting = true;
      log_line(false, "hotplug: cannot read " + d.serial + "'s status (" + status.error() + ")");
    }
  }
}

void HwDeviceSources::registry_refresh(std::vector<HwDeviceInfo>& list,
                                       const std::optional<std::vector<HwDeviceInfo>>& previous) {
  std::vector<hw::DeviceListing> newest = to_listings(list);
  std::optional<std::vector<hw::DeviceListing>> before;
  if (previous) before = to_listings(*previous);
  // A null pointer says there is no previous list, which is not the same as a previous list
  // without devices.
  hw::DeviceRegistry::process().refresh(newest, before ? &*before : nullptr);
  // Rebuilt from newest, so what the refresh changed there reaches the caller.
  list.clear();
  for (const auto& l : newest) list.push_back(from_listing(l));
}

}  // namespace quarvel::app
