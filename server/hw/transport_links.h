// Every family's link over its transport, for the driver registry.
#pragma once

#include "hw/driver_registry.h"
#include "hw/transports.h"

namespace quarvel::hw {

DriverLinks transport_links(const Transports& transports);

}  // namespace quarvel::hw
