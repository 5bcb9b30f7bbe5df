// Every family's link over its transport, and the transports the families
// list their devices through, for the driver registry.
#pragma once

#include "hw/registry/driver_registry.h"
#include "hw/transports/transports.h"

namespace quarvel::hw {

DriverLinks transport_links(const Transports& transports);

}  // namespace quarvel::hw
