// The Heron link over the D2XX library: opens the device and runs its
// capture thread.
#pragma once

#include "hw/heron/capture.h"
#include "hw/heron/device.h"
#include "hw/heron/link.h"
#include "hw/transports/family_link.h"

namespace quarvel::hw::heron {

using D2xxLink = FamilyLink<Link, HeronDevice, Settings, &heron::open, &heron::start_capture>;
inline std::shared_ptr<Link> make_d2xx_link() { return std::make_shared<D2xxLink>("a Heron"); }

}  // namespace quarvel::hw::heron
