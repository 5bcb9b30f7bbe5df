// The Osprey's link over its controller on the USB host.
#pragma once

#include <memory>

#include "hw/osprey/link.h"
#include "hw/transports/transports.h"

namespace quarvel::hw::osprey {

std::shared_ptr<Link> transport_link(Transports transports);

}  // namespace quarvel::hw::osprey
