/*
 * Finds attached controllers by vendor and product id and opens one by its serial. Both calls list
 * the bus afresh and keep nothing between them, so a serial returned earlier may be gone by the
 * time it is opened. USB errors are turned into text here.
 */
#include "hw/osprey/controller_usb.h"

#include <fmt/format.h>

#include "hw/transports/usb/libusb_host.h"

namespace quarvel::hw::osprey {
namespace {

constexpr UsbIds kControllerIds{kControllerVendor, kControllerProduct};

}  // namespace

Result<std::vector<std::string>, std::string> list_controllers(UsbHost& host) {
  auto devices = host.list_devices(kControllerIds);
  if (!devices) return err(devices.error().display());
  std::vector<UsbDeviceRecord> records;
  records.reserve(devices->size());
  for (auto& d : *devices) records.push_back(std::move(d.record));
  return controller_serials(std::move(records));
}

Result<std::vector<std::string>, std::string> list_controllers() { return list_controllers(system_usb_host()); }

std::string ControllerUsbError::text() const {
  return kind == Kind::not_found ? fmt::format("Osprey controller {} not found on USB", detail)
                                 : fmt::format("USB error: {}", detail);
}

Result<std::unique_ptr<UsbInterface>, ControllerUsbError> open_controller(UsbHost& host, const std::string& serial) {
  using Kind = ControllerUsbError::Kind;
  auto devices = host.list_devices(kControllerIds);
  if (!devices) return err(ControllerUsbError{Kind::usb, devices.error().display()});
  for (const auto& d : *devices) {
    const auto& r = d.record;
    // The ids are tested again because a listing can also return other devices. A record without a
    // serial is nullopt, which equals no string, not even an empty one.
    if (r.vendor_id != kControllerVendor || r.product_id != kControllerProduct || r.serial != serial) continue;
    auto opened = host.open(d, kControllerInterface);
    // A failed open ends the search: a later device with the same serial is not tried.
    if (!opened) return err(ControllerUsbError{Kind::usb, opened.error().display()});
    return std::move(*opened);
  }
  return err(ControllerUsbError{Kind::not_found, serial});
}

}  // namespace quarvel::hw::osprey
