// The trigger compiler: turns one trigger definition into the step words and
// time base of a device's multi-step trigger engine. Every model has the same
// engine design; only its dimensions and bit layout (BraidProfile) differ.
// Pure computation; refusals are one-line texts the drivers wrap as their
// "trigger config: " error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/trigger/trigger_setup.h"

namespace quarvel::hw::braidmatch {

// One condition byte per channel.
enum Condition : uint8_t { any = 0, high = 1, low = 2, change = 3, rising = 4, falling = 5 };

struct BraidStep {
  std::vector<uint8_t> conditions;
  double t_min = 0;
  double t_max = 0;
  bool no_t_min = true;
  bool no_t_max = true;
  bool level = false;
  bool separator = false;
  bool change = false;
  bool operator==(const BraidStep&) const = default;
};

// All bit positions are taken modulo 64.
struct BraidProfile {
  uint64_t channels;
  uint64_t max_steps;
  uint32_t time_bits;
  uint32_t prescaler_bits;
  uint32_t clock_hz;
  uint32_t min_tick_hz;
  uint32_t no_t_min_bit, no_t_max_bit;
  uint32_t t_min_shift, t_max_shift;
  uint32_t change_bit, separator_bit, level_bit;
  uint32_t high_shift;
  uint32_t dont_care_shift;
};

inline constexpr BraidProfile kCurlew{4, 128, 9, 16, 100000000, 1525, 4, 5, 10, 21, 20, 30, 31, 0, 6};
inline constexpr BraidProfile kHeron{9, 128, 9, 16, 200000000, 3051, 4, 5, 10, 21, 20, 30, 31, 32, 41};
inline constexpr BraidProfile kEgret{9, 128, 9, 16, 125000000, 1907, 4, 5, 10, 21, 20, 30, 31, 32, 41};
inline constexpr BraidProfile kPlover{4, 128, 9, 16, 125000000, 1907, 4, 5, 10, 21, 20, 30, 31, 32, 41};
inline constexpr BraidProfile kOsprey{18, 256, 11, 32, 250000000, 2000, 0, 1, 2, 13, 24, 25, 26, 27, 45};

struct BraidProgram {
  std::vector<uint64_t> words;  // one per step, in matching order
  uint32_t prescaler = 0;       // divider - 1
  uint32_t tick_hz = 0;         // clock_hz / divider
  bool operator==(const BraidProgram&) const = default;
};

// Heron, Egret, Plover and Curlew: checked against the profile's channels,
// all-any steps refused.
Result<BraidProgram, std::string> compile(const TriggerDef& def, const BraidProfile& profile);
// One 18-channel Osprey group: checked against the device's `channels`, all-any
// steps allowed, then cut to the group's window from `first_channel`.
Result<BraidProgram, std::string> compile_for_osprey(const TriggerDef& def, const BraidProfile& profile,
                                                     uint64_t channels, uint64_t first_channel);

// The three stages.
Result<std::vector<BraidStep>, std::string> to_steps(const TriggerDef& def, uint64_t channels, bool allow_empty);
std::vector<BraidStep> expand(std::vector<BraidStep> steps);
Result<BraidProgram, std::string> encode(std::vector<BraidStep> steps, const BraidProfile& profile);
// Keeps the conditions of `profile_channels` channels from `first_channel`.
void map_step(BraidStep& step, uint64_t first_channel, uint64_t profile_channels);

}  // namespace quarvel::hw::braidmatch
