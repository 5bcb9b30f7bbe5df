/*
 * Lists USB devices, opens them and runs blocking bulk transfers through libusb. The host starts
 * one library context on demand and shares it with every interface it opens, so an interface may
 * outlive the host. A device is remembered by bus and address, not by pointer, so opening one
 * walks a fresh list to find it again. Return codes from libusb are translated here into the two
 * error types of the host interface.
 */
#include "hw/transports/usb/libusb_host.h"

#include "hw/transports/usb/usb_host_library.h"

#include <libusb.h>

#include <algorithm>
#include <climits>

namespace quarvel::hw::osprey {

// Held by shared_ptr from the host and from each open interface; libusb_exit runs when the last of
// them lets go.
struct LibusbHost::Context {
  libusb_context* ctx = nullptr;
  ~Context() {
    if (ctx) libusb_exit(ctx);
  }
};

namespace {

// Zero and negative times become 1 ms, and times beyond INT_MAX are cut to it, so a transfer
// cannot wait without limit.
int clamp_timeout(std::chrono::milliseconds t) {
  // libusb reads 0 as "no time-out".
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(t.count(), 1, INT_MAX));
}

class LibusbInterface final : public UsbInterface {
 public:
  // Takes over a handle that is already open and has the interface claimed; the destructor gives
  // both back.
  LibusbInterface(std::shared_ptr<LibusbHost::Context> ctx, libusb_device_handle* h, uint8_t number)
      : ctx_(std::move(ctx)), handle_(h), number_(number) {}
  ~LibusbInterface() override {
    // The interface must be released while the handle is still open. Members are destroyed after
    // this body, so the context is still alive here.
    libusb_release_interface(handle_, number_);
    libusb_close(handle_);
  }

  Result<size_t, TransferFailure> bulk_write(uint8_t endpoint, std::span<const uint8_t> data,
                                             std::chrono::milliseconds timeout) override {
    // libusb takes the length as an int, and a larger size would be mangled by the cast below.
    if (data.size() > INT_MAX) return err(TransferFailure{TransferError::invalid_argument});
    int done = 0;
    int rc = libusb_bulk_transfer(handle_, endpoint, const_cast<unsigned char*>(data.data()),
                                  static_cast<int>(data.size()), &done, clamp_timeout(timeout));
    if (rc != 0) return err(libusb_transfer_failure(rc));
    // libusb can report success with a short count; that is a failure here, since the caller is
    // promised the whole of the data.
    if (static_cast<size_t>(done) != data.size()) return err(TransferFailure{TransferError::cancelled});
    return data.size();
  }

  Result<size_t, TransferFailure> bulk_read(uint8_t endpoint, std::span<uint8_t> buffer,
                                            std::chrono::milliseconds timeout) override {
    int done = 0;
    // A read may return less than was asked, so an oversized buffer is capped instead of refused
    // as in bulk_write.
    const int len = static_cast<int>(std::min<size_t>(buffer.size(), INT_MAX));
    int rc = libusb_bulk_transfer(handle_, endpoint, buffer.data(), len, &done, clamp_timeout(timeout));
    // Only a time-out lets partial data through: 100 bytes followed by a stall are reported as the
    // stall.
    if (done > 0 && (rc == 0 || rc == LIBUSB_ERROR_TIMEOUT)) return static_cast<size_t>(done);
    if (rc == 0) return err(TransferFailure{TransferError::cancelled});  // a zero-length packet
    return err(libusb_transfer_failure(rc));
  }

 private:
  std::shared_ptr<LibusbHost::Context> ctx_;  // outlives the handle
  libusb_device_handle* handle_;
  uint8_t number_;
};

// A device list, freed with its devices when it goes out of scope.
struct DeviceList {
  libusb_device** list = nullptr;
  ssize_t n = 0;
  ~DeviceList() {
    if (list) libusb_free_device_list(list, 1);
  }
};

}  // namespace

// The lock makes concurrent first calls start the library once. The context is stored only after a
// successful start, and callers get their own reference to use outside the lock.
Result<std::shared_ptr<LibusbHost::Context>, UsbError> LibusbHost::context() {
  std::lock_guard lock(mutex_);
  if (!context_) {
    auto c = std::make_shared<Context>();
    if (int rc = libusb_init(&c->ctx); rc != 0) {
      // Keeps the destructor from calling libusb_exit for a context that never started.
      c->ctx = nullptr;
      return err(libusb_usb_error(rc));
    }
    context_ = std::move(c);
  }
  return context_;
}

Result<std::vector<UsbDevice>, UsbError> LibusbHost::list_devices(UsbIds serials_of) {
  auto ctx = context();
  if (!ctx) return err(ctx.error());
  DeviceList devices;
  devices.n = libusb_get_device_list((*ctx)->ctx, &devices.list);
  // A negative count is a libusb error code, and no list was allocated for DeviceList to free.
  if (devices.n < 0) return err(libusb_usb_error(static_cast<int>(devices.n)));
  std::vector<UsbDevice> out;
  out.reserve(static_cast<size_t>(devices.n));
  for (ssize_t i = 0; i < devices.n; ++i) {
    libusb_device* dev = devices.list[i];
    libusb_device_descriptor desc{};
    // One unreadable device is left out instead of failing the whole listing.
    if (libusb_get_device_descriptor(dev, &desc) != 0) continue;
    UsbDevice d{{desc.idVendor, desc.idProduct, std::nullopt}, libusb_get_bus_number(dev),
                libusb_get_device_address(dev)};
    // A string index of zero means that the device has no serial number string.
    if (desc.idVendor == serials_of.vendor_id && desc.idProduct == serials_of.product_id && desc.iSerialNumber) {
      libusb_device_handle* h = nullptr;
      // A failed open or string read leaves the serial unset, and the device is listed all the
      // same.
      if (libusb_open(dev, &h) == 0) {
        unsigned char buf[256];
        int len = libusb_get_string_descriptor_ascii(h, desc.iSerialNumber, buf, sizeof buf);
        if (len >= 0) d.record.serial = std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
        libusb_close(h);
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::unique_ptr<UsbInterface>, UsbError> LibusbHost::open(const UsbDevice& device, uint8_t interface_number) {
  auto ctx = context();
  if (!ctx) return err(ctx.error());
  DeviceList devices;
  devices.n = libusb_get_device_list((*ctx)->ctx, &devices.list);
  if (devices.n < 0) return err(libusb_usb_error(static_cast<int>(devices.n)));
  libusb_device* found = nullptr;
  for (ssize_t i = 0; i < devices.n && !found; ++i) {
    libusb_device* dev = devices.list[i];
    libusb_device_descriptor desc{};
    // The address may have been given to another device since the listing.
    if (libusb_get_bus_number(dev) == device.bus && libusb_get_device_address(dev) == device.address &&
        libusb_get_device_descriptor(dev, &desc) == 0 && desc.idVendor == device.record.vendor_id &&
        desc.idProduct == device.record.product_id)
      found = dev;
  }
  if (!found) return err(libusb_usb_error(LIBUSB_ERROR_NO_DEVICE));
  libusb_device_handle* h = nullptr;
  if (int rc = libusb_open(found, &h); rc != 0) return err(libusb_usb_error(rc));
  // This has to come before the claim, which is when libusb detaches a kernel driver. The result
  // is ignored because some platforms lack the feature; the claim below decides.
  libusb_set_auto_detach_kernel_driver(h, 1);
  if (int rc = libusb_claim_interface(h, interface_number); rc != 0) {
    // No LibusbInterface owns the handle yet, so it is closed by hand.
    libusb_close(h);
    return err(libusb_usb_error(rc));
  }
  // The device list is freed on return, but an open handle keeps its own reference to the device.
  return std::unique_ptr<UsbInterface>(std::make_unique<LibusbInterface>(*ctx, h, interface_number));
}

UsbError libusb_usb_error(int rc) { return {libusb_strerror(static_cast<libusb_error>(rc)), std::nullopt}; }

// The original code is kept in every case, so that an unlisted one can still be shown as a number.
TransferFailure libusb_transfer_failure(int rc) {
  switch (rc) {
    case LIBUSB_ERROR_TIMEOUT: return {TransferError::cancelled, rc};
    case LIBUSB_ERROR_PIPE: return {TransferError::stall, rc};
    case LIBUSB_ERROR_NO_DEVICE: return {TransferError::disconnected, rc};
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_OVERFLOW: return {TransferError::fault, rc};
    case LIBUSB_ERROR_INVALID_PARAM: return {TransferError::invalid_argument, rc};
    default: return {TransferError::unknown, rc};
  }
}

// A host from the configured library wins, even one that only reports errors. The libusb host is
// constructed on the first call that finds none.
UsbHost& system_usb_host() {
  if (UsbHost* simulated = library_usb_host()) return *simulated;
  static LibusbHost host;
  return host;
}

}  // namespace quarvel::hw::osprey
