// The USB host through libusb-1.0. The library's context is made on first
// use and kept; a failed start is tried again on the next call.
#pragma once

#include <memory>
#include <mutex>

#include "hw/transports/usb/usb_host.h"

namespace quarvel::hw::osprey {

class LibusbHost final : public UsbHost {
 public:
  Result<std::vector<UsbDevice>, UsbError> list_devices(UsbIds serials_of) override;
  Result<std::unique_ptr<UsbInterface>, UsbError> open(const UsbDevice& device, uint8_t interface_number) override;

  struct Context;

 private:
  Result<std::shared_ptr<Context>, UsbError> context();

  std::mutex mutex_;
  std::shared_ptr<Context> context_;
};

// libusb's return codes as this interface tells them: a time-out is
// `cancelled`, as the link's retry rules expect.
TransferFailure libusb_transfer_failure(int rc);
UsbError libusb_usb_error(int rc);

// The one the server's device code uses.
UsbHost& system_usb_host();

}  // namespace quarvel::hw::osprey
