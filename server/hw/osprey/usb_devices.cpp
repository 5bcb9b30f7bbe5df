/*
 * Lists USB devices through a libusb session that lasts for one call, and draws the controllers'
 * serials from that list. The records hold copies, so they stay valid after the session has
 * closed.
 */
#include "hw/osprey/usb_devices.h"

#include <libusb.h>

namespace quarvel::hw::osprey {

Result<std::vector<UsbDeviceRecord>, std::string> list_usb_devices() {
  libusb_context* ctx = nullptr;
  if (int rc = libusb_init(&ctx); rc != 0) return err(std::string(libusb_strerror(static_cast<libusb_error>(rc))));
  libusb_device** list = nullptr;
  ssize_t n = libusb_get_device_list(ctx, &list);
  if (n < 0) {
    libusb_exit(ctx);
    return err(std::string(libusb_strerror(static_cast<libusb_error>(n))));
  }
  std::vector<UsbDeviceRecord> out;
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor desc{};
    // A device whose descriptor cannot be read is left out, and the rest of the list still counts.
    if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
    UsbDeviceRecord r{desc.idVendor, desc.idProduct, std::nullopt};
    // iSerialNumber is a string index, and 0 means that the device has no serial string.
    if (r.vendor_id == kControllerVendor && r.product_id == kControllerProduct && desc.iSerialNumber) {
      libusb_device_handle* h = nullptr;
      if (libusb_open(list[i], &h) == 0) {
        unsigned char buf[256];
        int len = libusb_get_string_descriptor_ascii(h, desc.iSerialNumber, buf, sizeof buf);
        if (len >= 0) r.serial = std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
        libusb_close(h);
      }
    }
    out.push_back(std::move(r));
  }
  // The 1 also drops the list's reference to each device, which must happen before libusb_exit.
  libusb_free_device_list(list, 1);
  libusb_exit(ctx);
  return out;
}

Result<std::vector<std::string>, std::string> list_controllers() {
  auto devices = list_usb_devices();
  if (!devices) return err(devices.error());
  return controller_serials(std::move(*devices));
}

}  // namespace quarvel::hw::osprey
