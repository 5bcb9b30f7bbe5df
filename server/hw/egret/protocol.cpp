/*
 * Turns capture settings into register words and works out how much to wait for and read.
 * compile_trigger produces the two engine programs that arming_words then packs together with the
 * rate, thresholds and trigger mode; nothing here writes to the device. Apart from the cached
 * processor check, no state is kept between calls.
 */
#include "hw/egret/protocol.h"

#include <fmt/format.h>

#include <algorithm>

namespace quarvel::hw::egret {
namespace {

const TriggerDef::Ext* ext_of(const TriggerDef& d) { return std::get_if<TriggerDef::Ext>(&d.kind); }
bool has_trigger(const TriggerSetup& t) { return !t.a.is_none() || !t.b.is_none(); }

}  // namespace

StatusFields StatusFields::decode(uint32_t w) {
  StatusFields f;
  f.firmware_version = static_cast<uint8_t>((w >> 9) & 0xF);
  f.clock_locked = (w >> 17) & 1;
  f.triggered = (w >> 18) & 1;
  f.fill = static_cast<uint8_t>((w >> 19) & 0xF);
  return f;
}

std::string EgretError::message() const {
  switch (kind) {
    case Kind::StatusReadout: return "hardware fault: status readout kept failing";
    case Kind::Corrupted: return "capture stream corrupted: " + text;
    case Kind::TriggerConfig: return "trigger config: " + text;
    case Kind::Stalled: return "the device stopped sending data";
    default: return text;
  }
}

bool lanes_supported() {
#if defined(__x86_64__)
  // Checked once and cached. All four features are needed because the parser's lane functions are
  // compiled for them and could hit illegal instructions without.
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
  }();
  return yes;
#else
  return false;
#endif
}

std::string Misaligned::text() const {
  return fmt::format("stream misaligned at byte {} (alignment marker missing)", position);
}

Result<uint8_t, EgretError> rate_code(uint64_t rate) {
  constexpr uint64_t kBase = 125000000;
  if (rate == 250000000) return uint8_t{0};
  if (rate == kBase) return uint8_t{1};
  // The lower bound also keeps a zero rate away from the modulo. Rates that do not divide 125 MHz
  // exactly are refused: 40 MHz leaves 5 MHz over.
  if (rate >= 486382 && rate <= 62500000 && kBase % rate == 0) return static_cast<uint8_t>(kBase / rate - 1);
  return err(EgretError::message(fmt::format("unsupported sample rate {} Hz", rate)));
}

uint8_t threshold_code(uint16_t mv) {
  const float t = static_cast<float>(mv);
  // The slope is negative, so a higher level gives a lower code: 5000 mV comes to about 0.437 V
  // and code 33.
  float v = ((t / 1000.0f - 0.5f) / -80600.0f + 0.000054945056f) * 70600.0f + 0.5f;
  v = std::clamp(v, 0.0f, 3.3f);
  const float code = std::clamp(v * 255.0f / 3.3f, 0.0f, 255.0f);
  return static_cast<uint8_t>(code);
}

uint32_t trigger_mode_bits(const TriggerSetup& t, StateEdge state) {
  const auto* a = ext_of(t.a);
  const auto* b = ext_of(t.b);
  uint32_t m = (static_cast<uint32_t>(state) & 3) << 2 | 1u << 4;
  if (b ? b->fifty_ohm : (a ? a->fifty_ohm : true)) m |= 1u << 5;
  const uint32_t combination = !t.a.is_none() && !t.b.is_none() ? static_cast<uint32_t>(t.combination) & 3 : 3;
  m |= combination << 6;
  if (a) m |= 1u << 8;
  if (b) m |= 1u << 9;
  // A side without an external trigger counts as rising, so a setup with no triggers and state 0
  // gives 0xCF0.
  if (!a || a->rising) m |= 1u << 10;
  if (!b || b->rising) m |= 1u << 11;
  return m;
}

uint8_t pre_trigger_byte(const TriggerSetup& t, float position) {
  if (!has_trigger(t)) return 0;
  // The position's single-precision value, scaled in double precision.
  const double v = static_cast<double>(std::clamp(position, 0.0f, 0.9f)) * 255.0;
  // clamp lets a NaN position through, and converting NaN to an integer is undefined, so it ends
  // here as 0.
  if (!(v >= 0)) return 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}

// Each byte goes out twice, first with the select bits set, then with them clear. For select 2,
// byte 3 of word 1 holding 0xAB gives 0x15580B, then 0x05580B. The address has 11 bits below the
// data, room for 256 words.
void step_memory_words(uint32_t select, const std::vector<uint64_t>& words, std::vector<uint32_t>& out) {
  for (size_t i = 0; i < words.size(); ++i)
    for (uint32_t k = 0; k < 8; ++k) {
      const uint32_t byte = static_cast<uint32_t>(words[i] >> (8 * k)) & 0xFF;
      const uint32_t value = select << 19 | byte << 11 | static_cast<uint32_t>(8 * i + k);
      out.push_back(control_word(kRegStepMemory, value));
      out.push_back(control_word(kRegStepMemory, value & ~(3u << 19)));
    }
}

Result<ArmingWords, EgretError> arming_words(const Settings& s, const braidmatch::BraidProgram& a,
                                             const braidmatch::BraidProgram& b) {
  auto code = rate_code(s.sample_rate);
  if (!code) return err(code.error());
  ArmingWords w;
  step_memory_words(1, a.words, w.step_memory);
  step_memory_words(2, b.words, w.step_memory);
  const uint32_t pre = pre_trigger_byte(s.trigger, s.pre_trigger);
  w.steps = control_word(kRegSteps, static_cast<uint32_t>(a.words.size() & 0xFF) |
                                        static_cast<uint32_t>(b.words.size() & 0xFF) << 8 | pre << 16);
  w.prescaler_a = control_word(kRegPrescalerA, a.prescaler);
  w.prescaler_b = control_word(kRegPrescalerB, b.prescaler);
  uint32_t industrial = 0;
  for (uint32_t k = 0; k < 6; ++k)
    if (s.industrial[k].enabled) industrial |= 1u << k;
  // Termination exists for the first three inputs, from bit 9 up: input 0 enabled and terminated
  // gives 0x201.
  for (uint32_t k = 0; k < 3; ++k)
    if (s.industrial[k].termination_120) industrial |= 1u << (9 + k);
  w.industrial = control_word(kRegIndustrial, industrial);
  w.rate = control_word(kRegRate, *code);
  w.thresholds = control_word(kRegThresholds, threshold_code(s.thresholds_mv[0]) |
                                                  threshold_code(s.thresholds_mv[1]) << 8 |
                                                  static_cast<uint32_t>(threshold_code(s.thresholds_mv[2])) << 16);
  w.mode = control_word(kRegTriggerMode, trigger_mode_bits(s.trigger, s.state_edge));
  return w;
}

Result<std::pair<braidmatch::BraidProgram, braidmatch::BraidProgram>, EgretError> compile_trigger(
    const TriggerSetup& trigger) {
  std::pair<braidmatch::BraidProgram, braidmatch::BraidProgram> out;
  for (auto [def, prog] : {std::pair{&trigger.a, &out.first}, std::pair{&trigger.b, &out.second}}) {
    if (def->is_none()) continue;
    auto compiled = braidmatch::compile(*def, braidmatch::kEgret);
    if (!compiled) return err(EgretError{EgretError::Kind::TriggerConfig, compiled.error()});
    *prog = std::move(*compiled);
  }
  return out;
}

WindowPlan window_plan(const Settings& s) {
  const uint64_t pre = pre_trigger_samples(has_trigger(s.trigger), s.pre_trigger, s.samples);
  // min keeps the unsigned subtraction from wrapping when pre exceeds the sample count.
  return {pre, s.samples - std::min(pre, s.samples)};
}

uint64_t prefill_ms(const Settings& s) {
  uint64_t p = 0;
  if (has_trigger(s.trigger)) {
    const double v = static_cast<double>(std::clamp(s.pre_trigger, 0.0f, 0.9f)) * static_cast<double>(s.samples);
    p = v >= 0 ? std::min<uint64_t>(static_cast<uint64_t>(v), kMaxPrefill) : 0;
  }
  // The time to sample p plus 100 ms: 50,000,000 samples at 125 MHz wait 400 + 100 = 500 ms. A
  // zero rate waits 100 ms instead of dividing by zero.
  return s.sample_rate ? p * 1000 / s.sample_rate + 100 : 100;
}

size_t read_size(uint8_t fill, uint64_t sample_rate, uint64_t ceiling) {
  uint64_t n = fill ? fill * kFillUnit : (sample_rate < 25000000 ? 3200 : 32000);
  n = std::min({n, ceiling, kMaxTransfer});
  // Rounds down to 128 bytes, eight frames: fill 2 under a ceiling of 5,000,000 gives 4,999,936. A
  // ceiling below 128 still yields 128.
  n -= n % 128;
  return static_cast<size_t>(std::max<uint64_t>(n, 128));
}

}  // namespace quarvel::hw::egret
