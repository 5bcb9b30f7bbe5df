#include "hw/plover/transport_link.h"

#include <algorithm>
#include <cctype>

#include "hw/stream_transport_link.h"

namespace quarvel::hw::plover {

Result<platform::SerialPort, std::string> open_port(const Transports& t, const std::string& serial) {
  for (const auto& p : t.serial_ports()) {
    // The adapter adds a letter per interface to the device's serial.
    std::string_view usb = p.usb_serial;
    if (usb.size() >= 2 && std::isalpha(static_cast<unsigned char>(usb.back())) &&
        std::all_of(usb.begin(), usb.end() - 1, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      usb.remove_suffix(1);
    if (usb != serial) continue;
    auto port = t.open_serial(p.port, kPortSettings);
    if (auto* why = std::get_if<std::string>(&port)) return err("serial port: " + *why);
    return std::move(std::get<platform::SerialPort>(port));
  }
  return err("no Plover with serial " + serial);
}

std::shared_ptr<Link> transport_link(Transports t) {
  return std::make_shared<StreamTransportLink<Settings, platform::SerialPort>>(
      "Plover", [t = std::move(t)](const std::string& serial) { return open_port(t, serial); });
}

}  // namespace quarvel::hw::plover
