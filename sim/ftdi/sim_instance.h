// The one SimCore of this library; each simulated library defines it.
#pragma once

#include <string>

#include "sim/ftdi/sim_core.h"

namespace quarvel::sim {
SimCore& core();
std::string& last_error();
}  // namespace quarvel::sim
