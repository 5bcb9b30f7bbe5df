// The Plover capture settings.
#pragma once

#include <cstdint>

#include "hw/common_settings.h"
#include "hw/trigger_setup.h"

namespace quarvel::hw::plover {

inline constexpr uint64_t kMaxSampleRate = 250000000;
inline constexpr uint32_t kChannels = 4;

struct Settings {
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  uint16_t threshold_mv = 3300;
  bool normal_mode = false;
  TriggerSetup trigger;
};

}  // namespace quarvel::hw::plover
