// The trace lines that let a developer follow the Osprey's trigger set-up
// and its firing.
#pragma once

#include <chrono>
#include <string>

#include "hw/osprey/acquisition_config.h"
#include "hw/osprey/status_frame.h"

namespace quarvel::hw::osprey {

// Per core: the state clock, the engines' order and kinds and, with
// QUARVEL_TRIG_DEBUG, the engine header as hex.
void trace_trigger_setup(const OspreyAcquisitionConfig& config, bool debug);
// The cores' trigged flags as "0"/"1" characters, logged when they changed
// from `last` (which is updated).
void trace_trigged(const OspreyStatus& status, std::string& last);
void trace_fired(std::chrono::milliseconds elapsed);

}  // namespace quarvel::hw::osprey
