// The Osprey-S, -M and -L capture settings and models.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hw/driver/common_settings.h"
#include "hw/trigger/trigger_setup.h"

namespace quarvel::hw::osprey {

inline constexpr uint64_t kMaxSampleRate = 1000000000;
inline constexpr uint32_t kGroupChannels = 9;  // one probe per group
inline constexpr uint16_t kDefaultClockChannel = 8;

// The device's codes.
enum class StateEdge : uint8_t { rising = 1, falling = 2, dual = 3, timing = 255 };
enum class Pull : uint8_t { down = 0, up = 1, none = 2 };
// The mode code every capture hands the device; no other value is in use.
enum class FixedMode : uint8_t { device_default = 1 };

struct Settings {
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  bool normal_mode = false;
  bool generate_on_trigger = true;
  std::vector<uint16_t> thresholds_mv;                       // one per logic-level group
  std::vector<std::optional<uint16_t>> channel_thresholds;  // none: disabled
  std::vector<Pull> pulls;
  StateEdge state_edge = StateEdge::timing;
  uint16_t state_clock_channel = kDefaultClockChannel;
  TriggerSetup trigger;
  // Two values the device takes as they are.
  uint16_t fixed_mv = 3300;
  FixedMode fixed_mode = FixedMode::device_default;
};

StateEdge state_edge(bool state_mode, const std::optional<std::string>& edge);
Pull pull(const std::string& text);
uint64_t snap_rate(uint64_t requested);

uint16_t threshold_mv(float volts);  // 0 stays 0; negative etc.: 1500; at most 3000
// The per-channel form: none for negative, not finite or subnormal.
std::optional<uint16_t> channel_threshold(float volts);
// Enabled only on channels of a group whose configured probe is a Q712.
std::vector<std::optional<uint16_t>> channel_thresholds(const std::vector<float>& volts, uint32_t first_channel,
                                                        const std::vector<std::string>& probes);

struct Model {
  std::string_view prefix;
  const char* name;
  uint32_t channels;
  bool single_trigger_engine;
};
// By serial prefix; an Osprey serial of no listed prefix is an Osprey-S.
const Model& model(std::string_view serial);
ModelLimits limits(std::string_view serial);

}  // namespace quarvel::hw::osprey
