/*
 * Translates between the driver's settings and the device's bytes, without any I/O of its own.
 * capture_config turns Settings into the record, and encode_config turns that record and the
 * trigger steps into a frame, with helpers for the pretrigger split, pin codes and DAC values.
 * Lengths in the frame count words of four samples. pack_pattern prepares a pattern for upload,
 * and ring_origin locates the start and the trigger in a captured memory.
 */
#include "hw/curlew/protocol.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quarvel::hw::curlew {
namespace {

constexpr ModelInfo kModels[] = {{"curlew-1", 25000000, 256000},
                                 {"curlew-2", 50000000, 1000000},
                                 {"curlew-3", 100000000, 2000000},
                                 {"curlew-4", 200000000, 4000000}};

struct Pair {
  uint8_t first, second;
};
// The channel pairs each model can use as one differential input.
std::span<const Pair> differential_pairs(uint8_t model) {
  static constexpr Pair kBoth[] = {{0, 1}, {2, 3}};
  if (model == 3) return kBoth;
  if (model == 2) return std::span(kBoth, 1);
  return {};
}

// A request the model cannot meet is ignored: those channels stay single and keep their own
// directions.
bool pair_differential(const CurlewCaptureConfig& c, size_t pair) {
  if (!c.differential[pair]) return false;
  const uint8_t first = static_cast<uint8_t>(2 * pair);
  for (const Pair& p : differential_pairs(c.model))
    if (p.first == first && p.second == first + 1) return true;
  return false;
}

// A double truncated into 0..i64 max, NaN and negatives giving 0.
int64_t truncated(double v) {
  // Written as a negation so that NaN, for which v > 0 is false, also gives 0. The bound below is
  // 2^63, from where the cast to int64_t would be undefined.
  if (!(v > 0)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}

void put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

const ModelInfo& model_info(uint8_t model) { return kModels[std::min<uint8_t>(model, 3)]; }

CurlewCaptureConfig capture_config(const Settings& s, Model model) {
  CurlewCaptureConfig c;
  c.trigger = s.trigger;
  c.samples = static_cast<int64_t>(s.samples);
  c.generator_samples = s.operation == Operation::capture ? 0 : static_cast<int64_t>(s.pattern_length);
  for (size_t i = 0; i < 4; ++i) {
    // Enum values are copied as numbers, so Direction and Pull must keep the numbering the record
    // documents.
    c.channel_io[i] = static_cast<uint8_t>(s.directions[i]);
    c.pulls[i] = static_cast<uint8_t>(s.pulls[i]);
  }
  c.sample_rate = static_cast<uint32_t>(std::min<uint64_t>(s.sample_rate, UINT32_MAX));
  c.pretrigger = s.pre_trigger;
  c.differential = s.differential;
  c.threshold_mv = s.threshold_mv;
  c.rearm = s.normal_mode && c.triggered();
  c.generator_loop = s.operation == Operation::generation && s.loop;
  c.operation = static_cast<uint8_t>(s.operation);
  c.model = static_cast<uint8_t>(model);
  return c;
}

CurlewCaptureConfig idle_config(uint8_t model) {
  CurlewCaptureConfig c;
  c.model = std::min<uint8_t>(model, 3);
  c.samples = model_info(c.model).max_samples;
  c.sample_rate = model_info(c.model).max_rate;
  return c;
}

// Rounds down to whole words, at least one. 1000 samples at 0.25 give 250, cut to 248;
// pretrigger_words is then 63 and post_trigger_samples 752. Without a trigger the fraction is
// ignored.
int64_t pretrigger_samples(const CurlewCaptureConfig& c) {
  if (!c.triggered()) return 4;
  const float f = std::clamp(c.pretrigger, 0.0f, 0.9f);
  // NaN passes clamp unchanged and truncates to 0.
  const int64_t p = truncated(static_cast<double>(f) * static_cast<double>(c.samples));
  return std::max<int64_t>(p / 4 * 4, 4);
}

int64_t pretrigger_words(const CurlewCaptureConfig& c) { return pretrigger_samples(c) / 4 + 1; }

int64_t post_trigger_samples(const CurlewCaptureConfig& c) { return c.samples - pretrigger_samples(c); }

uint32_t differential_mask(const CurlewCaptureConfig& c) {
  return (pair_differential(c, 0) ? 1u : 0u) | (pair_differential(c, 1) ? 0x100u : 0u);
}

// Models 0 and 1 get push-pull in place of open drain. Both channels of an active differential
// pair become inputs, whatever was requested.
std::array<uint8_t, 4> io_codes(const CurlewCaptureConfig& c) {
  std::array<uint8_t, 4> codes = c.channel_io;
  if (c.model < 2)
    for (auto& code : codes)
      if (code == 2) code = 1;
  if (pair_differential(c, 0)) codes[0] = codes[1] = 0;
  if (pair_differential(c, 1)) codes[2] = codes[3] = 0;
  return codes;
}

uint8_t threshold_dac(uint16_t mv) {
  // 3300 mV gives 129.86, truncated to 129; from 6480 mV up the result stays at 255.
  const double v = std::clamp(mv / 1000.0 * 0.5 * 255.0 / 3.24, 0.0, 255.0);
  return static_cast<uint8_t>(v);
}

uint8_t second_dac(uint16_t mv) {
  double v = 204.0;
  // Matches exact voltages only: 3300 or 1801 mV keep 204, which gives 70.
  switch (mv) {
    case 1800: v = 89.25; break;
    case 2800: v = 127.5; break;
    case 3600: v = 229.5; break;
    case 5000: v = 331.5; break;
    default: break;
  }
  return static_cast<uint8_t>(std::clamp(v / 2.89, 0.0, 255.0));
}

std::string CurlewConfigError::message() const {
  if (kind == Kind::TooManySteps)
    return fmt::format("trigger sequence too long: {} steps, the device holds {}", value, kMaxSteps);
  return fmt::format("unsupported clock {} Hz", value);
}

Result<std::vector<uint8_t>, CurlewConfigError> encode_config(const CurlewCaptureConfig& c,
                                                              const std::vector<uint32_t>& steps, uint16_t prescale,
                                                              bool capture, uint8_t flag_a, uint8_t flag_b) {
  if (steps.size() > kMaxSteps) return err(CurlewConfigError{CurlewConfigError::Kind::TooManySteps, steps.size()});
  bool divided = false;
  uint32_t divider = 0;
  // 200 MHz goes out with the divided bit clear and divider 0. Other rates must divide 100 MHz
  // exactly, 25 MHz giving 4. The lower limit keeps the divider within 16 bits: 1525 Hz would
  // already need 65573.
  if (c.sample_rate != 200000000) {
    const uint32_t r = c.sample_rate;
    if (r < 1526 || r > 100000000 || 100000000 % r != 0)
      return err(CurlewConfigError{CurlewConfigError::Kind::BadClock, r});
    divided = true;
    divider = 100000000 / r;
  }
  const int64_t pre = pretrigger_samples(c);
  const bool generation = c.operation == 1;
  const uint64_t samples = static_cast<uint64_t>(std::max<int64_t>(c.samples, 0));
  const uint64_t generator = static_cast<uint64_t>(std::max<int64_t>(c.generator_samples, 0));
  const uint32_t capture_words = generation ? 0 : static_cast<uint32_t>(samples / 4);
  // Pattern and capture share the memory: 1000 samples plus a pattern of 400 give 250 capture
  // words and 350 memory words.
  const uint32_t memory_words = generation ? static_cast<uint32_t>(generator / 4)
                                           : static_cast<uint32_t>(samples / 4) + static_cast<uint32_t>(generator / 4);
  const uint32_t post_words =
      generation ? 1 : static_cast<uint32_t>(static_cast<uint64_t>(std::max<int64_t>(c.samples - pre, 0)) / 4 + 1);

  const auto codes = io_codes(c);
  const uint32_t diff = differential_mask(c);
  // pull_up is clear only for a pull-down, so no_pull is what tells none from up. Four inputs with
  // pulls none, up, down, none give no_pull 0x9, pull_up 0xB and active 0x6.
  uint8_t open_drain = 0, inputs = 0, no_pull = 0, pull_up = 0, active = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if (codes[i] == 2) open_drain |= bit;
    if (codes[i] == 0) inputs |= bit;
    if (c.pulls[i] == 0) no_pull |= bit;
    if (c.pulls[i] != 2) pull_up |= bit;
    if (codes[i] != 0 || c.pulls[i] != 0) active |= bit;
  }
  const uint16_t mv = c.model == 0 ? 3300 : std::clamp<uint16_t>(c.threshold_mv, 1600, 5000);

  std::vector<uint8_t> f(kFrameBytes, 0);
  f[0] = kConfigFrame;
  f[1] = static_cast<uint8_t>((divided ? 0x01 : 0) | (capture ? 0x08 : 0) | ((diff & 1) ? 0x40 : 0) |
                              ((diff & 0x100) ? 0x80 : 0));
  put16(f, 2, divider);
  put16(f, 4, prescale);
  f[6] = static_cast<uint8_t>(capture_words);
  f[7] = static_cast<uint8_t>(capture_words >> 8);
  f[8] = static_cast<uint8_t>(capture_words >> 16);
  // Memory and post words are 20 bits wide: 16 go here, four into the low nibble of the next byte,
  // whose high nibble carries a channel mask. The largest model's 1,000,000 words fit.
  put16(f, 9, memory_words);
  f[11] = static_cast<uint8_t>(((memory_words >> 16) & 0x0F) | (open_drain << 4));
  put16(f, 12, post_words);
  f[14] = static_cast<uint8_t>(((post_words >> 16) & 0x0F) | (inputs << 4));
  f[15] = 0;
  f[16] = static_cast<uint8_t>(steps.size());
  f[17] = static_cast<uint8_t>(no_pull << 4);
  f[18] = pull_up;
  f[19] = static_cast<uint8_t>((active << 4) | pull_up);
  f[20] = threshold_dac(mv);
  f[21] = second_dac(mv);
  f[22] = 0x20;
  f[23] = flag_a;
  f[24] = flag_b;
  // Without steps the frame stays at 25 bytes; 128 steps add the marker and 512 bytes, lowest byte
  // of each word first.
  if (!steps.empty()) {
    f.push_back(kStepsMarker);
    for (uint32_t w : steps)
      for (int k = 0; k < 4; ++k) f.push_back(static_cast<uint8_t>(w >> (8 * k)));
  }
  return f;
}

std::optional<std::vector<uint32_t>> step_words_u32(const std::vector<uint64_t>& words) {
  std::vector<uint32_t> out;
  out.reserve(words.size());
  for (uint64_t w : words) {
    if (w > UINT32_MAX) return std::nullopt;
    out.push_back(static_cast<uint32_t>(w));
  }
  return out;
}

// Returns a reference into t, so t must outlive its use.
const TriggerDef& engine_definition(const TriggerSetup& t) { return t.a.is_none() && !t.b.is_none() ? t.b : t.a; }

// Bits 4 to 23 hold a word position, and bits 1 to 3 move the trigger back by one to three
// samples. With pre 63 and total 250, 0x644 gives end 101, origin word 38, byte 76 and trigger 4 *
// 63 - 2 = 250. Position 10 gives end 11 and d = -52, so the origin wraps to word 199 and the
// trigger is 248.
RingOrigin ring_origin(uint32_t w, int64_t pre, int64_t total) {
  const int64_t end = static_cast<int64_t>((w >> 4) & 0xFFFFF) + 1;
  const int64_t d = end - pre;
  const int64_t o = d >= 0 ? d : d + total + 1;
  const int64_t k = end - o;
  const int64_t s = (w & 8) ? -3 : (w & 4) ? -2 : (w & 2) ? -1 : 0;
  const int64_t trigger = k >= 0 ? 4 * k + s : 4 * (k + total) + s;
  return {static_cast<uint64_t>(std::max<int64_t>(2 * o, 0)), trigger};
}

// Each group of four goes out with its second pair first: samples 1, 2, 3, 4 become 0x34, 0x12.
// Only the low four bits of a sample are kept. Six samples fill two groups, the last sample
// repeated as padding.
std::vector<uint8_t> pack_pattern(std::span<const uint8_t> pattern, size_t n) {
  n = std::min(n, pattern.size());
  std::vector<uint8_t> out;
  if (n == 0) return out;
  const size_t groups = (n + 3) / 4;
  out.reserve(2 * groups);
  auto at = [&](size_t i) -> uint32_t { return pattern[std::min(i, n - 1)]; };
  for (size_t k = 0; k < groups; ++k) {
    const uint32_t s0 = at(4 * k), s1 = at(4 * k + 1), s2 = at(4 * k + 2), s3 = at(4 * k + 3);
    out.push_back(static_cast<uint8_t>((s2 << 4) | (s3 & 0x0F)));
    out.push_back(static_cast<uint8_t>((s0 << 4) | (s1 & 0x0F)));
  }
  return out;
}

}  // namespace quarvel::hw::curlew
