// What a family's listing gives one hot-plug pass: its devices, a failure
// the pass logs, or that the pass must be skipped.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "model/hw_device_info.h"

namespace quarvel::hw {

// The family's devices in listing order, each named as the family names it,
// with the probes and booting flag where the family reads them.
using ScannedDevices = std::vector<HwDeviceInfo>;

// The listing failed and adds nothing. The pass logs the line in every pass
// that fails, or, when `once_per_run`, the first time any family gives it.
struct ScanFailure {
  std::string line;
  bool once_per_run = false;
};

// Listing now would disturb an open data link, or no listing could be
// trusted: the pass publishes nothing.
struct SkipPass {};

using ScanOutcome = std::variant<ScannedDevices, ScanFailure, SkipPass>;

}  // namespace quarvel::hw
