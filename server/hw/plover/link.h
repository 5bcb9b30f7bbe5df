// The Plover's device link: what the driver needs of the device side.
#pragma once

#include "hw/plover/settings.h"
#include "hw/stream_driver.h"

namespace quarvel::hw::plover {

using Link = StreamLink<Settings>;

}  // namespace quarvel::hw::plover
