// The Plover capture settings.
#pragma once

#include <cstdint>

#include "hw/driver/common_settings.h"
#include "hw/trigger/trigger_setup.h"

namespace quarvel::hw::plover {

inline constexpr uint64_t kMaxSampleRate = 250000000;
inline constexpr uint32_t kChannels = 4;
// The rates offered, highest first, and the one below them all.
inline constexpr uint64_t kRates[] = {250000000, 125000000, 25000000, 12500000, 6250000};
inline constexpr uint64_t kLowestRate = 2500000;

struct Settings {
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  uint16_t threshold_mv = 3300;
  bool normal_mode = false;
  TriggerSetup trigger;
};

uint64_t snap_rate(uint64_t requested);

}  // namespace quarvel::hw::plover
