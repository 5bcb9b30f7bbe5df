// The Plover's link over its USB serial port: opens the device, runs its
// capture thread and its firmware flows.
#pragma once

#include <memory>

#include "hw/plover/link.h"
#include "hw/transports/transports.h"

namespace quarvel::hw::plover {

std::shared_ptr<Link> transport_link(Transports transports);

}  // namespace quarvel::hw::plover
