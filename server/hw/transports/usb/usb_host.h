// What the Osprey's controller side needs of the USB host library: the
// attached devices, opening one with an interface claimed, and blocking bulk
// transfers with time-outs. The real backend is libusb-1.0 (libusb_host.h);
// tests use the simulated host in sim/usb.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace quarvel::hw::osprey {

// How a transfer failed. A time-out shows as `cancelled`.
enum class TransferError : uint8_t { cancelled, stall, disconnected, fault, invalid_argument, unknown };

struct TransferFailure {
  TransferError kind = TransferError::unknown;
  int code = 0;  // the library's code, shown for `unknown` only
  // "Cancelled", "Stall", "Disconnected", "Fault", "InvalidArgument", "Unknown (-99)".
  std::string text() const;
  bool operator==(const TransferFailure&) const = default;
};

// A failure of the library outside a transfer (listing, opening, claiming).
struct UsbError {
  std::string text;
  std::optional<int> os_code;
  // The text, then " (" code ")" when the error carries an operating-system code.
  std::string display() const;
  bool operator==(const UsbError&) const = default;
};

// What the USB host library tells of an attached device.
struct UsbDeviceRecord {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::optional<std::string> serial;
};

// An attached device and where it sits, to open it again.
struct UsbDevice {
  UsbDeviceRecord record;
  uint8_t bus = 0;
  uint8_t address = 0;
};

// Reading a serial number opens the device: it is done only for these ids.
struct UsbIds {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
};

// An open device with one claimed interface, released when dropped. A bulk
// write and a bulk read on different endpoints may run on two threads at once.
class UsbInterface {
 public:
  virtual ~UsbInterface() = default;
  // The whole of `data` or a failure: a part-written frame is no frame.
  virtual Result<size_t, TransferFailure> bulk_write(uint8_t endpoint, std::span<const uint8_t> data,
                                                     std::chrono::milliseconds timeout) = 0;
  // The bytes received into `buffer` (at least one), or a failure; bytes that
  // arrived before a time-out are returned, not lost.
  virtual Result<size_t, TransferFailure> bulk_read(uint8_t endpoint, std::span<uint8_t> buffer,
                                                    std::chrono::milliseconds timeout) = 0;
};

class UsbHost {
 public:
  virtual ~UsbHost() = default;
  // In the library's order; serials only of devices with `serials_of`'s ids
  // (none when such a device cannot be opened).
  virtual Result<std::vector<UsbDevice>, UsbError> list_devices(UsbIds serials_of) = 0;
  virtual Result<std::unique_ptr<UsbInterface>, UsbError> open(const UsbDevice& device, uint8_t interface_number) = 0;
};

}  // namespace quarvel::hw::osprey
