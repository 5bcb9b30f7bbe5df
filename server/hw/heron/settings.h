// The Heron and Heron-X capture settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "hw/driver/common_settings.h"
#include "hw/trigger/trigger_setup.h"

namespace quarvel::hw::heron {

inline constexpr uint64_t kSampleRate = 200000000;  // whatever was asked for
inline constexpr uint32_t kChannels = 9;
inline constexpr uint16_t kTimingClockChannel = 0;
// Channels count from 0, so this is CH9, the last one.
inline constexpr uint16_t kDefaultClockChannel = 8;

// The device's state-edge codes.
enum class StateEdge : uint8_t { rising = 0, falling = 1, dual = 2, timing = 255 };

// The defaults describe a timing capture with 10% before the trigger; the length stays 0 until the
// caller sets it.
struct Settings {
  uint64_t sample_rate = kSampleRate;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  // One threshold for each group of three channels, in millivolts: 9 / 3 = 3 entries.
  std::array<uint16_t, 3> thresholds_mv{};
  std::array<IndustrialSetting, 6> industrial{};
  StateEdge state_edge = StateEdge::timing;
  uint16_t state_clock_channel = kTimingClockChannel;
  bool normal_mode = false;
  TriggerSetup trigger;
};

inline StateEdge state_edge(bool state_mode, const std::optional<std::string>& edge) {
  return state_edge_code<StateEdge>(state_mode, edge);
}

}  // namespace quarvel::hw::heron
