// From a capture's settings to the Osprey's acquisition configuration: the
// sample-rate rule, the pre- and post-trigger counts, thresholds, pulls, the
// state clock and the trigger engines.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "hw/osprey/acquisition_config.h"
#include "hw/osprey/errors.h"
#include "hw/osprey/settings.h"

namespace quarvel::hw::osprey {

// 1 GHz / n for a whole n from 1 to 255, rounded down.
bool rate_allowed(uint64_t rate);
// Samples kept after the trigger; the pre-trigger count is the rest.
uint64_t post_trigger_samples(uint64_t samples, bool has_trigger, float position);
uint64_t pre_trigger_samples(uint64_t samples, bool has_trigger, float position);

Result<OspreyAcquisitionConfig, OspreyError> build_config(const Settings& settings, OspreyModel model);

}  // namespace quarvel::hw::osprey
