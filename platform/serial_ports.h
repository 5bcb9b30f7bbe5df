// The serial ports of USB devices and the USB serial numbers behind them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quarvel::platform {

struct UsbSerialPort {
  std::string port;        // "/dev/ttyUSB0"
  std::string usb_serial;  // the USB device's serial number
  bool operator==(const UsbSerialPort&) const = default;
};

// The ports under `class_folder` (the kernel's tty class) whose device sits
// on a USB device with a serial number, sorted by port name.
std::vector<UsbSerialPort> usb_serial_ports(const std::filesystem::path& class_folder = "/sys/class/tty");

// The machine's USB serial ports. A file named by QUARVEL_SERIAL_PORTS_FILE,
// one "<port> <usb serial>" line per port, stands for them: the tests put
// pseudo-terminals there.
std::vector<UsbSerialPort> system_usb_serial_ports();
// The ports of such a file, in file order; none when it cannot be read.
std::vector<UsbSerialPort> usb_serial_ports_from_file(const std::filesystem::path& file);

}  // namespace quarvel::platform
