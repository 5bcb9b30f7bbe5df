// The Egret and Egret-X capture settings; serials of no known family are
// opened as Egrets too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "hw/driver/common_settings.h"
#include "hw/trigger/trigger_setup.h"

namespace quarvel::hw::egret {

inline constexpr uint64_t kMaxSampleRate = 250000000;
inline constexpr uint32_t kChannels = 9;
// The rates offered, highest first, and the one below them all.
inline constexpr uint64_t kRates[] = {250000000, 125000000, 25000000, 12500000, 6250000};
inline constexpr uint64_t kLowestRate = 2500000;

// The device's state-edge codes.
enum class StateEdge : uint8_t { timing = 0, rising = 1, falling = 2, dual = 3 };

struct Settings {
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  std::array<uint16_t, 3> thresholds_mv{};
  std::array<IndustrialSetting, 6> industrial{};
  StateEdge state_edge = StateEdge::timing;
  bool normal_mode = false;
  TriggerSetup trigger;
};

inline StateEdge state_edge(bool state_mode, const std::optional<std::string>& edge) {
  return state_edge_code<StateEdge>(state_mode, edge);
}
uint64_t snap_rate(uint64_t requested);

}  // namespace quarvel::hw::egret
