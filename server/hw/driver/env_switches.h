// The device layer's diagnosis and tuning switches from the environment.
// Each is read once, on first use, and kept: later changes to the
// environment have no effect until the server restarts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarvel::hw {

namespace d3xx {
// QUARVEL_D3XX_TRACE: 0..255, else 0.
uint8_t trace_level();
// QUARVEL_D3XX_MAX_READ: the largest byte count one pipe read asks for.
uint64_t max_read();
}  // namespace d3xx

// Set when the variable exists, whatever its value.
bool osprey_align_debug();  // QUARVEL_OSPREY_ALIGN_DEBUG
bool trig_debug();          // QUARVEL_TRIG_DEBUG
// QUARVEL_PRODUCTION=1: the maker's bench steps (a new serial number, a
// bridge reset) are served. Read at every call, unlike the others: the
// bench's tests switch it on and off within one process.
bool production_switch();

inline constexpr uint64_t kDefaultMaxRead = 128000000;
inline constexpr uint64_t kMinMaxRead = 128;
// A read loop keeps blocks of this size; a larger setting is held here so a
// typo cannot ask the allocator for exabytes.
inline constexpr uint64_t kMaxMaxRead = uint64_t{1} << 30;

// The readings themselves, for a value as the environment holds it (none:
// unset). A decimal number with an optional leading "+" and nothing else.
std::optional<uint64_t> parse_env_number(std::optional<std::string_view> value);
uint8_t parse_trace_level(std::optional<std::string_view> value);
uint64_t parse_max_read(std::optional<std::string_view> value);

}  // namespace quarvel::hw
