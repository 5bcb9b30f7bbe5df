// The Egret's device link: what the driver needs of the device side.
#pragma once

#include "hw/egret/settings.h"
#include "hw/stream/stream_driver.h"

namespace quarvel::hw::egret {

using Link = StreamLink<Settings>;

}  // namespace quarvel::hw::egret
