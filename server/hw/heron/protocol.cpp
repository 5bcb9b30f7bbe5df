/*
 * Builds the bytes that configure and arm a Heron capture and plans its sample window.
 * compile_trigger turns the two trigger stages into step programs, and arming_command checks their
 * length, puts the configuration packet in front and appends the steps. These functions keep no
 * state and do no device I/O, so the result depends only on the settings and programs passed in.
 */
#include "hw/heron/protocol.h"

#include <algorithm>

#include <fmt/format.h>

namespace quarvel::hw::heron {
namespace {

// Null when the stage is not an external trigger.
const TriggerDef::Ext* ext_of(const TriggerDef& d) { return std::get_if<TriggerDef::Ext>(&d.kind); }

void put_u16(uint8_t* p, uint32_t v) {
  // Larger values stick at 65535 instead of wrapping; the low byte goes first, so 1000 becomes E8
  // 03.
  v = std::min<uint32_t>(v, 65535);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool is_heron_x(std::string_view serial) { return serial.starts_with(kHeronXPrefix); }

std::string HeronError::message() const {
  switch (kind) {
    case Kind::D2xx: return text;
    case Kind::TriggerTooLong:
      return fmt::format("trigger sequence too long: {} steps, the device holds {}", steps, kMaxStepWords);
    case Kind::PowerRail: return "the power rail never came up";
    case Kind::PllUnlocked: return "the FPGA PLL never locked";
    case Kind::ExpanderSilent: return "hardware fault: the power expander did not answer";
    case Kind::Stalled: return "the device stopped sending data";
    case Kind::TriggerConfig: return "trigger config: " + text;
  }
  return text;
}

// Each bound is the first value of the next step: 1800 gives 0, 1801 gives 1, 3300 gives 2 and
// 3301 gives 4. Code 3 is not produced.
uint8_t threshold_code(uint16_t mv) {
  if (mv < 1801) return 0;
  if (mv < 2501) return 1;
  if (mv < 3301) return 2;
  return 4;
}

uint8_t trigger_mode_byte(const TriggerSetup& t) {
  const auto* a = ext_of(t.a);
  const auto* b = ext_of(t.b);
  uint8_t m = 1;
  if (!a || a->rising) m |= 1 << 1;
  if (a) m |= 1 << 2;
  // The combination counts only when both stages are set; otherwise the field is 3. With no
  // trigger at all the whole byte is 0x9B.
  const uint8_t combination =
      !t.a.is_none() && !t.b.is_none() ? static_cast<uint8_t>(t.combination) & 3 : uint8_t{3};
  m |= combination << 3;
  // An external B decides the 50 ohm bit alone, even if A is external too.
  if (b ? b->fifty_ohm : (a && a->fifty_ohm)) m |= 1 << 5;
  if (b) m |= 1 << 6;
  if (!b || b->rising) m |= 1 << 7;
  return m;
}

uint8_t pre_trigger_byte(const TriggerSetup& t, float position) {
  if (!has_trigger(t)) return 0;
  // The position's single-precision value, scaled in double precision.
  const double v = static_cast<double>(std::clamp(position, 0.0f, 0.9f)) * 230.0;
  // Written as a negation so that a NaN position also ends up as 0. For 0.9f the product is just
  // under 207 and truncates to 206.
  if (!(v >= 0)) return 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}

std::array<uint8_t, 16> config_packet(const Settings& s, const braidmatch::BraidProgram& a,
                                      const braidmatch::BraidProgram& b) {
  std::array<uint8_t, 16> p{};
  p[0] = kConfigLead;
  put_u16(&p[4], a.prescaler);
  // The counts fit a byte because arming_command refuses programs over 128 words first.
  p[6] = static_cast<uint8_t>(a.words.size());
  p[7] = static_cast<uint8_t>(b.words.size());
  p[8] = trigger_mode_byte(s.trigger);
  for (size_t k = 0; k < 6; ++k)
    if (s.industrial[k].enabled) p[9] |= static_cast<uint8_t>(1 << k);
  // The thresholds go out in reverse order, entry 2 first.
  p[10] = pre_trigger_byte(s.trigger, s.pre_trigger);
  p[11] = threshold_code(s.thresholds_mv[2]);
  p[12] = threshold_code(s.thresholds_mv[1]);
  p[13] = threshold_code(s.thresholds_mv[0]);
  put_u16(&p[14], b.prescaler);
  return p;
}

Result<std::vector<uint8_t>, HeronError> arming_command(const Settings& s, const braidmatch::BraidProgram& a,
                                                        const braidmatch::BraidProgram& b) {
  for (const auto* prog : {&a, &b})
    if (prog->words.size() > kMaxStepWords) return err(HeronError::trigger_too_long(prog->words.size()));
  const auto packet = config_packet(s, a, b);
  std::vector<uint8_t> out(packet.begin(), packet.end());
  auto steps = [&](uint8_t lead, const braidmatch::BraidProgram& prog) {
    // An empty program sends neither lead nor steps. Words go low byte first, so two words in A
    // and none in B make 16 + 17 + 2 = 35 bytes.
    if (prog.words.empty()) return;
    out.push_back(lead);
    for (uint64_t w : prog.words)
      for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(w >> (8 * k)));
  };
  steps(kStepsA, a);
  steps(kStepsB, b);
  out.insert(out.end(), kArmTail.begin(), kArmTail.end());
  return out;
}

Result<std::pair<braidmatch::BraidProgram, braidmatch::BraidProgram>, HeronError> compile_trigger(
    const TriggerSetup& trigger) {
  std::pair<braidmatch::BraidProgram, braidmatch::BraidProgram> out;
  for (auto [def, prog] : {std::pair{&trigger.a, &out.first}, std::pair{&trigger.b, &out.second}}) {
    // An unset stage keeps its default program.
    if (def->is_none()) continue;
    auto compiled = braidmatch::compile(*def, braidmatch::kHeron);
    if (!compiled) return err(HeronError{HeronError::Kind::TriggerConfig, compiled.error(), 0});
    *prog = std::move(*compiled);
  }
  return out;
}

WindowPlan window_plan(const Settings& s) {
  const uint64_t pre = pre_trigger_samples(has_trigger(s.trigger), s.pre_trigger, s.samples);
  // The min keeps the unsigned subtraction from wrapping, and at least one sample is left after
  // the trigger: 1000 samples with 1000 before it still give 1.
  return {pre, std::max<uint64_t>(s.samples - std::min(pre, s.samples), 1)};
}

}  // namespace quarvel::hw::heron
