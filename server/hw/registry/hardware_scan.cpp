/*
 * Answers the device scan's questions by passing each one to the family or transport that knows,
 * and brings the results into the scan's own types. The status reader, serial-port lister and USB
 * host given at construction are kept for later calls, so a caller can replace them. The D2XX and
 * D3XX libraries are reached through process-wide functions instead.
 */
#include "hw/registry/hardware_scan.h"

#include "hw/curlew/scan.h"
#include "hw/egret/scan.h"
#include "hw/heron/scan.h"
#include "hw/osprey/open.h"
#include "hw/plover/scan.h"
#include "hw/transports/ftdi/d2xx.h"
#include "hw/transports/ftdi/d3xx.h"
#include "hw/transports/usb/libusb_host.h"

namespace quarvel::hw {

HardwareScanSources::HardwareScanSources(osprey::StatusReader osprey_status, SerialPortLister serial_ports,
                                         osprey::UsbHost* usb)
    : osprey_status_(std::move(osprey_status)),
      serial_ports_(std::move(serial_ports)),
      usb_(usb) {
  // The default reader captures `this`, so it works only while this object stays alive at the same
  // address. It looks at usb_ on each call, which puts off asking for the system's host until a
  // status is wanted.
  if (!osprey_status_)
    osprey_status_ = [this](const std::string& serial) {
      return osprey::listing_status(usb_ ? *usb_ : osprey::system_usb_host(), serial);
    };
}

// The names keep the order of d3xx::libraries(), so a name's position is the index d3xx_enumerate
// expects.
std::vector<std::string> HardwareScanSources::d3xx_libraries() {
  std::vector<std::string> names;
  for (const auto& api : d3xx::libraries()) names.push_back(api->name);
  return names;
}

size_t HardwareScanSources::open_d3xx_handles() { return d3xx::open_count(); }

Result<std::vector<SerialAndDescription>, std::string> HardwareScanSources::d3xx_enumerate(size_t library,
                                                                                           std::string_view prefix) {
  const auto& libraries = d3xx::libraries();
  // With two libraries, indexes 0 and 1 pass and 2 is refused before the list is accessed.
  if (library >= libraries.size()) return err(std::string("no such FTD3XX library"));
  // Egret's prefix goes to that family's own scan; other prefixes take the general listing below.
  if (prefix == egret::kSerialPrefix) return egret::scan(libraries[library]);
  auto listed = d3xx::enumerate(libraries[library], prefix);
  if (!listed) return err(listed.error().message());
  std::vector<SerialAndDescription> out;
  for (auto& d : *listed) out.emplace_back(std::move(d.serial), std::move(d.description));
  return out;
}

size_t HardwareScanSources::claimed_d2xx_serials() { return d2xx::claimed_count(); }

Result<std::vector<SerialAndDescription>, ListingError> HardwareScanSources::heron_enumerate() {
  return heron::scan(d2xx::library());
}

Result<std::vector<SerialAndDescription>, ListingError> HardwareScanSources::curlew_enumerate() {
  return curlew::scan(d2xx::library());
}

Result<std::vector<std::string>, std::string> HardwareScanSources::osprey_controllers() {
  return osprey::scan(usb_ ? *usb_ : osprey::system_usb_host());
}

Result<std::vector<std::string>, std::string> HardwareScanSources::plover_enumerate(std::string_view prefix) {
  // The lister is called anew for each scan, so ports that came or went since the last one are
  // seen.
  return plover::scan(serial_ports_(), prefix);
}

void HardwareScanSources::osprey_fill(std::vector<DeviceListing>& list,
                                      const std::optional<std::vector<DeviceListing>>& previous) {
  osprey::fill_status(list, previous, osprey_status_);
}

void HardwareScanSources::registry_refresh(std::vector<DeviceListing>& list,
                                           const std::optional<std::vector<DeviceListing>>& previous) {
  // An absent previous list becomes a null pointer. Otherwise the pointer refers to the caller's
  // list, with no copy made.
  DeviceRegistry::process().refresh(list, previous ? &*previous : nullptr);
}

}  // namespace quarvel::hw
