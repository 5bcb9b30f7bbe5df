// The Egret's link over the D3XX binding.
#pragma once

#include <memory>

#include "hw/egret/link.h"
#include "hw/transports/transports.h"

namespace quarvel::hw::egret {

std::shared_ptr<Link> transport_link(Transports transports);

}  // namespace quarvel::hw::egret
