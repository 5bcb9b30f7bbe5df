#include "platform/serial_ports.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace quarvel::platform {
namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute, or nothing.
std::string attribute(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::vector<UsbSerialPort> usb_serial_ports(const fs::path& class_folder) {
  std::vector<UsbSerialPort> out;
  std::error_code ec;
  for (fs::directory_iterator it(class_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dec;
    // A virtual terminal has no device; a USB one reaches its USB device
    // (the folder holding idVendor and serial) a few levels up.
    fs::path device = fs::canonical(it->path() / "device", dec);
    if (dec) continue;
    for (int up = 0; up < 4 && device.has_relative_path(); ++up, device = device.parent_path()) {
      std::error_code fec;
      if (!fs::exists(device / "idVendor", fec)) continue;
      std::string serial = attribute(device / "serial");
      if (!serial.empty()) out.push_back({"/dev/" + it->path().filename().string(), std::move(serial)});
      break;
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.port < b.port; });
  return out;
}

std::vector<UsbSerialPort> usb_serial_ports_from_file(const fs::path& file) {
  std::vector<UsbSerialPort> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || space == 0 || space + 1 >= line.size()) continue;
    out.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  return out;
}

std::vector<UsbSerialPort> system_usb_serial_ports() {
  if (const char* file = std::getenv("QUARVEL_SERIAL_PORTS_FILE"); file && *file) return usb_serial_ports_from_file(file);
  return usb_serial_ports();
}

}  // namespace quarvel::platform
