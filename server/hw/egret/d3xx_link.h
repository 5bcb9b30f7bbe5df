// The Egret link over the D3XX libraries: opens the device and runs its
// capture thread.
#pragma once

#include "hw/transports/family_link.h"
#include "hw/egret/capture.h"
#include "hw/egret/device.h"
#include "hw/egret/link.h"

namespace quarvel::hw::egret {

using D3xxLink = FamilyLink<Link, EgretDevice, Settings, &egret::open, &egret::start_capture>;
inline std::shared_ptr<Link> make_d3xx_link() { return std::make_shared<D3xxLink>("an Egret"); }

}  // namespace quarvel::hw::egret
