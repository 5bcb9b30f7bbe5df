// The transports the families' links speak through. Start-up hands the real
// ones (the D2XX and D3XX bindings, the libusb host, the serial ports);
// tests hand the simulators through the same seam.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "device/capture_session.h"
#include "hw/driver/open_device.h"
#include "hw/transports/ftdi/d2xx.h"
#include "hw/transports/ftdi/d3xx.h"
#include "hw/transports/usb/usb_host.h"
#include "platform/serial_port.h"
#include "platform/serial_ports.h"

namespace quarvel::hw {

struct Transports {
  // The D2XX library, or why it did not load.
  std::function<std::variant<d2xx::ApiRef, std::string>()> d2xx;
  // The loaded D3XX libraries.
  std::function<std::vector<d3xx::ApiRef>()> d3xx;
  // The USB host the Osprey controllers sit on; never null.
  std::function<osprey::UsbHost&()> usb;
  // The USB serial ports and how one is opened.
  std::function<std::vector<platform::UsbSerialPort>()> serial_ports;
  std::function<std::variant<platform::SerialPort, std::string>(const std::string& path,
                                                                const platform::SerialSettings& settings)>
      open_serial;
};

// The machine's own transports, each taken on first use.
Transports system_transports();

// Opens a D2XX device by serial; the binding's error text otherwise.
Result<d2xx::D2xxDevice, std::string> open_d2xx(const Transports& t, const std::string& serial);
// Opens an FT60x by serial through the first library that can, the one that
// listed it last tried first; the last error otherwise.
Result<d3xx::D3xxDevice, std::string> open_d3xx(const Transports& t, const std::string& serial);

// The session of a start no open ever leads to: failed at once.
CaptureSession failed_session(std::string text);

}  // namespace quarvel::hw
