#include "hw/plover/scan.h"

#include <algorithm>

#include "hw/plover/serial_link.h"

namespace quarvel::hw::plover {

std::vector<std::string> scan(std::vector<platform::UsbSerialPort> ports, std::string_view prefix) {
  std::vector<std::string> out;
  // One entry per device: its interfaces' letters dropped.
  for (auto& p : ports) {
    std::string serial = normalised_serial(p.usb_serial);
    if (std::string_view(serial).starts_with(prefix) && std::find(out.begin(), out.end(), serial) == out.end())
      out.push_back(std::move(serial));
  }
  return out;
}

}  // namespace quarvel::hw::plover
