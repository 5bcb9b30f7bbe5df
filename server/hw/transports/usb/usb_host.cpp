/*
 * Builds the printable text of transfer failures and of other USB library errors.
 */
#include "hw/transports/usb/usb_host.h"

#include <fmt/format.h>

namespace quarvel::hw::osprey {

std::string TransferFailure::text() const {
  switch (kind) {
    case TransferError::cancelled: return "Cancelled";
    case TransferError::stall: return "Stall";
    case TransferError::disconnected: return "Disconnected";
    case TransferError::fault: return "Fault";
    case TransferError::invalid_argument: return "InvalidArgument";
    // Leaves the switch for the numbered text below, which also serves a kind outside the
    // enumeration.
    case TransferError::unknown: break;
  }
  return fmt::format("Unknown ({})", code);
}

std::string UsbError::display() const { return os_code ? fmt::format("{} ({})", text, *os_code) : text; }

}  // namespace quarvel::hw::osprey
