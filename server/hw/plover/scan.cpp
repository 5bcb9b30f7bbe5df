#include "hw/plover/scan.h"

#include <algorithm>

namespace quarvel::hw::plover {

std::vector<std::string> scan(std::vector<platform::UsbSerialPort> ports, std::string_view prefix) {
  std::vector<std::string> out;
  for (auto& p : ports)
    if (std::string_view(p.usb_serial).starts_with(prefix) &&
        std::find(out.begin(), out.end(), p.usb_serial) == out.end())
      out.push_back(std::move(p.usb_serial));
  return out;
}

}  // namespace quarvel::hw::plover
