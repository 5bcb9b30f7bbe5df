// The Heron's device link: what the driver needs of the device side.
#pragma once

#include "hw/heron/settings.h"
#include "hw/stream/stream_driver.h"

namespace quarvel::hw::heron {

using Link = StreamLink<Settings>;

}  // namespace quarvel::hw::heron
