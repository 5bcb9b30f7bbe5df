// The Heron's link over the D2XX binding.
#pragma once

#include <memory>

#include "hw/heron/link.h"
#include "hw/transports/transports.h"

namespace quarvel::hw::heron {

std::shared_ptr<Link> transport_link(Transports transports);

}  // namespace quarvel::hw::heron
