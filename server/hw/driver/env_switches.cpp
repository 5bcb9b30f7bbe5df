/*
 * Turns environment variables into settings: the parse functions map a text or none to a bounded
 * number, and most accessors keep their first result in a function-local static, whose
 * initialisation is thread-safe. Parsing is apart from reading, so the bounds can be tried without
 * touching the environment. production_switch has no static and reads afresh.
 */
#include "hw/driver/env_switches.h"

#include <cstdlib>
#include <limits>

#include "core/log.h"

namespace quarvel::hw {
namespace {

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string_view>(v) : std::nullopt;
}

}  // namespace

std::optional<uint64_t> parse_env_number(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view s = *value;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap unnoticed: with n at
    // 1844674407370955161 a digit 5 passes and a 6 is refused.
    if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

uint8_t parse_trace_level(std::optional<std::string_view> value) {
  auto n = parse_env_number(value);
  return n && *n <= 255 ? static_cast<uint8_t>(*n) : 0;
}

uint64_t parse_max_read(std::optional<std::string_view> value) {
  auto n = parse_env_number(value);
  // Too small falls back to the default, too large is cut to the ceiling: 127 gives 128000000,
  // while 2000000000 gives 1073741824.
  if (!n || *n < kMinMaxRead) return kDefaultMaxRead;
  return std::min(*n, kMaxMaxRead);
}

namespace d3xx {

uint8_t trace_level() {
  static const uint8_t level = parse_trace_level(env("QUARVEL_D3XX_TRACE"));
  return level;
}

uint64_t max_read() {
  static const uint64_t ceiling = [] {
    const uint64_t n = parse_max_read(env("QUARVEL_D3XX_MAX_READ"));
    if (n != kDefaultMaxRead) log_info("d3xx: per-transfer ceiling set to {} B", n);
    return n;
  }();
  return ceiling;
}

}  // namespace d3xx

bool osprey_align_debug() {
  static const bool on = env("QUARVEL_OSPREY_ALIGN_DEBUG").has_value();
  return on;
}

bool trig_debug() {
  static const bool on = env("QUARVEL_TRIG_DEBUG").has_value();
  return on;
}

bool production_switch() {
  const char* v = std::getenv("QUARVEL_PRODUCTION");
  return v && std::string_view(v) == "1";
}

}  // namespace quarvel::hw
