// The Plover's link over its USB serial port.
#pragma once

#include <memory>

#include "hw/plover/link.h"
#include "hw/transports.h"

namespace quarvel::hw::plover {

// 115200 baud, 8 data bits, no parity, one stop bit, no flow control, reads
// that wait 1 ms.
inline const platform::SerialSettings kPortSettings{115200, 8, 'N', 1, false, std::chrono::milliseconds(1)};

// The device's port, found by its USB serial and opened.
Result<platform::SerialPort, std::string> open_port(const Transports& t, const std::string& serial);

std::shared_ptr<Link> transport_link(Transports transports);

}  // namespace quarvel::hw::plover
