// The Heron's wire: the FPGA command bytes, the power and termination
// expanders, the capture configuration packet with its trigger mode byte and
// step lists, and the parser of the 2-byte run-length sample stream.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "hw/heron/settings.h"
#include "hw/stream/stream_window.h"
#include "hw/trigger/braidmatch.h"
#include "hw/trigger/trigger_setup.h"

namespace quarvel::hw::heron {

// FPGA command bytes.
inline constexpr uint8_t kStartRevA = 0x5A;  // also the read request while capturing
inline constexpr uint8_t kReadRequest = 0x5A;
inline constexpr std::array<uint8_t, 5> kStartRevAConfig{0x95, 0x00, 0x00, 0x06, 0x94};
inline constexpr uint8_t kStartPll = 0x91;
inline constexpr size_t kFlushZeros = 100;
inline constexpr uint8_t kFlushStep = 0xF3;
inline constexpr uint8_t kVersionRequest = 0xFD;
inline constexpr std::array<uint8_t, 2> kStartRun{0xE8, 0x00};
inline constexpr uint8_t kWritePortA = 0x20;
inline constexpr uint8_t kWritePortB = 0x21;
inline constexpr uint8_t kReadPort = 0x22;
inline constexpr uint8_t kStop = 0xE4;
inline constexpr uint8_t kDrainStep = 0xFF;
inline constexpr std::array<uint8_t, 5> kArmPrelude{0xE4, 0xF3, 0xFF, 0x00, 0xE6};
inline constexpr uint8_t kConfigLead = 0xF1;
inline constexpr uint8_t kStepsA = 0xF4;
inline constexpr uint8_t kStepsB = 0xF5;
inline constexpr std::array<uint8_t, 2> kArmTail{0xF0, 0xE3};

// The power expander (revision A) and the Heron-X termination expander.
inline constexpr uint8_t kPowerExpander = 0x38;
inline constexpr uint8_t kTerminationExpander = 0x39;
inline constexpr uint8_t kExpanderInput = 0;
inline constexpr uint8_t kExpanderOutput = 1;
inline constexpr uint8_t kExpanderConfig = 3;
inline constexpr uint8_t kPowerRailBit = 1 << 2;  // input: 1 when the rail is up
inline constexpr uint8_t kPllUnlockedBit = 1 << 4;  // input: 0 when the PLL is locked

// CBUS pins: SDA and SCL of the revision A bus, the reset and revision pin.
inline constexpr uint8_t kCbusSda = 2;
inline constexpr uint8_t kCbusScl = 3;
// Port pins of the revision B bus.
inline constexpr uint8_t kPortSda = 3;
inline constexpr uint8_t kPortScl = 0;

inline constexpr uint64_t kMaxStepWords = 128;
inline constexpr size_t kMaxRead = 4194304;

// Serials: "1004211…" is a Heron-X, any other "100421…" a Heron (kSerialPrefix, scan.h).
inline constexpr std::string_view kHeronXPrefix = "1004211";
bool is_heron_x(std::string_view serial);

struct HeronError {
  enum class Kind : uint8_t { D2xx, TriggerTooLong, PowerRail, PllUnlocked, ExpanderSilent, Stalled, TriggerConfig };
  Kind kind;
  std::string text;  // D2xx: the binding's text; TriggerConfig: the compiler's
  uint64_t steps = 0;

  static HeronError trigger_too_long(uint64_t n) { return {Kind::TriggerTooLong, {}, n}; }
  static HeronError of(Kind k) { return {k, {}, 0}; }
  std::string message() const;
  bool operator==(const HeronError&) const = default;
};

// Threshold code of a level in millivolts.
uint8_t threshold_code(uint16_t mv);
// Whether either trigger stage is set.
inline bool has_trigger(const TriggerSetup& t) { return !t.a.is_none() || !t.b.is_none(); }
// The trigger mode byte of the configuration packet.
uint8_t trigger_mode_byte(const TriggerSetup& trigger);
uint8_t pre_trigger_byte(const TriggerSetup& trigger, float position);

// The 16-byte configuration packet.
std::array<uint8_t, 16> config_packet(const Settings& s, const braidmatch::BraidProgram& a,
                                      const braidmatch::BraidProgram& b);
// What one arming sends after the prelude: the packet, the step lists of A
// and B, then 0xF0 0xE3.
Result<std::vector<uint8_t>, HeronError> arming_command(const Settings& s, const braidmatch::BraidProgram& a,
                                                        const braidmatch::BraidProgram& b);
// Compiles A and B for the Heron's engine.
Result<std::pair<braidmatch::BraidProgram, braidmatch::BraidProgram>, HeronError> compile_trigger(
    const TriggerSetup& trigger);

// Samples before and after the trigger.
WindowPlan window_plan(const Settings& s);

// The run-length stream: 2-byte words, levels of CH1..CH9, the trigger bit
// and (timing mode) the samples since the previous word.
inline uint32_t word_levels(uint8_t b0, uint8_t b1) { return static_cast<uint32_t>(b0 & 0x7F) << 2 | b1 >> 6; }

template <class Sink>
class StreamParser {
 public:
  StreamParser(Sink& sink, const Settings& s)
      : window_(sink, window_plan(s)), edge_(s.state_edge), clock_channel_(s.state_clock_channel) {}

  void feed(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    if (n == 0) return;
    if (carry_) {
      word(*carry_byte_, p[0]);
      carry_ = false;
      ++p;
      --n;
    }
    const uint8_t* end = p + (n & ~size_t{1});
    if (edge_ == StateEdge::timing) {
      for (; p != end; p += 2) timing_word(p[0], p[1]);
    } else {
      for (; p != end; p += 2) word(p[0], p[1]);
    }
    if (n & 1) {
      carry_ = true;
      carry_byte_[0] = *end;
    }
  }

  void publish(bool publish) { window_.publish(s_, publish); }
  bool done() const { return window_.done(); }
  uint64_t sample() const { return s_; }
  const StreamWindow<Sink>& window() const { return window_; }

 private:
  void timing_word(uint8_t b0, uint8_t b1) {
    const uint64_t count = b1 & 0x3F;
    s_ += count;
    const bool after = b0 & 0x80;
    if (after) window_.count_post(count);
    window_.sample(s_, word_levels(b0, b1), after);
  }

  void word(uint8_t b0, uint8_t b1) {
    if (edge_ == StateEdge::timing) return timing_word(b0, b1);
    const uint32_t c = word_levels(b0, b1);
    const bool level = (c >> clock_channel_) & 1;
    bool is_sample = false;
    switch (edge_) {
      case StateEdge::rising: is_sample = has_prev_ && !prev_ && level; break;
      case StateEdge::falling: is_sample = has_prev_ && prev_ && !level; break;
      default: is_sample = !has_prev_ || level != prev_; break;
    }
    has_prev_ = true;
    prev_ = level;
    if (!is_sample) return;
    s_ += 1;
    const bool after = b0 & 0x80;
    if (after) window_.count_post(1);
    window_.sample(s_, c, after);
  }

  StreamWindow<Sink> window_;
  StateEdge edge_;
  uint16_t clock_channel_;
  uint64_t s_ = 0;
  bool has_prev_ = false;
  bool prev_ = false;
  bool carry_ = false;
  uint8_t carry_byte_[1] = {0};
};

}  // namespace quarvel::hw::heron
