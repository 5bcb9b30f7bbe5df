// The Curlew's link over the D2XX binding.
#pragma once

#include <memory>

#include "hw/curlew/link.h"
#include "hw/transports/transports.h"

namespace quarvel::hw::curlew {

std::shared_ptr<Link> transport_link(Transports transports);

}  // namespace quarvel::hw::curlew
