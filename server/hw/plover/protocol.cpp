/*
 * Encodes the Plover's capture set-up into command arguments and decodes its status bytes.
 * Settings are first normalised into a capture configuration, from which the pre-trigger functions
 * work; the others take their inputs directly. Nothing here keeps state or performs I/O.
 */
#include "hw/plover/protocol.h"

#include <algorithm>
#include <cmath>

namespace quarvel::hw::plover {

std::array<uint8_t, 5> command_word(uint8_t command, uint32_t argument) {
  const uint32_t w = uint32_t{command} << 24 | (argument & 0xFFFFFF);
  return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
          static_cast<uint8_t>(w >> 24), kWordEnd};
}

PloverStatus decode_status(uint8_t b0, uint8_t b1, uint8_t b2) {
  PloverStatus s;
  s.memory_bytes = uint64_t{b0 & 0x0Fu} << 20;
  s.firmware_version = static_cast<uint8_t>((b2 >> 2) & 0x0F);
  s.version_low = static_cast<uint8_t>(b2 & 0x03);
  s.info_byte = b1;
  s.flag7 = b0 & 0x80;
  s.triggered = b0 & 0x20;
  s.pll_locked = b0 & 0x10;
  return s;
}

PloverCaptureConfig capture_config(const Settings& s) {
  PloverCaptureConfig c;
  c.trigger = s.trigger;
  c.samples = static_cast<int64_t>(std::max<uint64_t>(s.samples, 1));
  c.sample_rate = static_cast<uint32_t>(std::min<uint64_t>(s.sample_rate, UINT32_MAX));
  c.pretrigger = s.pre_trigger;
  c.threshold_mv = s.threshold_mv;
  // Rearming needs a trigger to wait for, so normal mode without one is dropped.
  c.rearm = s.normal_mode && c.triggered();
  return c;
}

std::optional<uint8_t> rate_code(uint32_t r) {
  if (r == 250000000) return 0;
  if (r == 125000000) return 1;
  // The code is the divider of 125 MHz less one: 25 MHz gives 5 - 1 = 4. The lower bound keeps the
  // divider at 256 or less, so the code fits a byte.
  if (r >= 486382 && r <= 62500000 && 125000000 % r == 0) return static_cast<uint8_t>((125000000 / r - 1) & 0xFF);
  return std::nullopt;
}

uint8_t threshold_code(uint16_t mv) {
  const float t = std::clamp<float>(mv, 1200.0f, 5000.0f);
  // The code falls as the threshold rises: 3300 mV gives a v of about 1.926, and 1.926 * 255 / 3.3
  // truncates to 148.
  float v = ((t / 1000.0f - 0.5f) / -80600.0f + 0.000054945056f) * 70600.0f + 0.5f;
  v = std::clamp(v, 0.0f, 3.3f);
  return static_cast<uint8_t>(std::clamp(v * 255.0f / 3.3f, 0.0f, 255.0f));
}

uint32_t trigger_mode_bits(const TriggerSetup& t) {
  if (!t.a.is_none() && !t.b.is_none()) return static_cast<uint32_t>(t.combination) << 6;
  return 0xC0;
}

uint32_t pretrigger_word(const PloverCaptureConfig& c, size_t steps_a, size_t steps_b) {
  uint32_t byte = 0;
  if (c.triggered()) {
    const double f = std::clamp(static_cast<double>(c.pretrigger), 0.0, 0.9);
    byte = static_cast<uint32_t>(std::clamp(f * 255.0, 0.0, 255.0));
  }
  return static_cast<uint32_t>(steps_a & 0xFF) | static_cast<uint32_t>(steps_b & 0xFF) << 8 | byte << 16;
}

uint64_t pre_samples(const PloverCaptureConfig& c) {
  if (!c.triggered()) return 0;
  const double f = std::clamp(static_cast<double>(c.pretrigger), 0.0, 0.9);
  const double p = f * static_cast<double>(c.samples);
  if (!(p > 0)) return 0;
  // Converting a double of 2^64 or more to uint64_t is undefined, so it saturates first.
  if (p >= 1.8446744073709552e19) return UINT64_MAX;
  return static_cast<uint64_t>(p);
}

uint64_t pretrigger_samples(const PloverCaptureConfig& c, uint32_t word) {
  if (!c.triggered()) return 0;
  const uint64_t b = (word >> 16) & 0xFF;
  // Byte 25 caps the wait at 26 * 2673800000 / 255 = 272622745 samples; shorter pre-trigger parts
  // are waited for in full.
  return std::min<uint64_t>(pre_samples(c), ((b + 1) * uint64_t{2673800000}) / 255);
}

std::vector<uint32_t> step_clear_words() {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < 256; ++i) out.push_back(i << 3 | 0x1C0003);
  return out;
}

std::vector<uint32_t> step_write_words(uint32_t select, uint32_t index, uint64_t word) {
  std::vector<uint32_t> out;
  for (uint32_t j = 0; j < 8; ++j) {
    const uint32_t byte = static_cast<uint32_t>(word >> (8 * j)) & 0xFF;
    const uint32_t arg = byte << 11 | (index & 0xFF) << 3 | j;
    // Every byte goes out twice, first with the engine's select bits and then without them, so
    // eight bytes make sixteen arguments.
    out.push_back(select << 19 | arg);
    out.push_back(arg);
  }
  return out;
}

}  // namespace quarvel::hw::plover
