// The Osprey sizes by serial: one, two or three data cores (groups) of 18
// channels, each an FT601 bridge with a serial that is the same in every
// Osprey.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::hw::osprey {

enum class OspreyModel : uint8_t { s = 0, m = 1, l = 2 };

inline constexpr uint32_t kCoreChannels = 18;

std::optional<OspreyModel> model_from_serial(std::string_view serial);
inline uint32_t group_count(OspreyModel m) { return static_cast<uint32_t>(m) + 1; }
// "Osprey-S", "Osprey-M", "Osprey-L".
std::string_view model_name(OspreyModel m);
// Group g's first channel: the last group carries channels 0 to 17.
inline uint32_t group_first_channel(OspreyModel m, uint32_t group) {
  return (static_cast<uint32_t>(m) - group) * kCoreChannels;
}
// "100510100001" for group 0, then ...02 and ...03.
std::string core_serial(uint32_t group);

}  // namespace quarvel::hw::osprey
