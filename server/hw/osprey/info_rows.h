// The Osprey's lines of the device information panel, from one status.
#pragma once

#include <vector>

#include "hw/driver/device_calls.h"
#include "hw/osprey/status_frame.h"

namespace quarvel::hw::osprey {

// Controller and core versions, temperature, clock lock, then one row per
// probe slot in channel order ("Probe A" is the last core's first slot).
std::vector<InfoRow> info_rows(const OspreyStatus& status);

}  // namespace quarvel::hw::osprey
