// The Plover's wire: five-byte command words, the three-byte status, the
// capture set-up codes (rate, threshold, trigger mode, step counts with the
// pre-trigger byte, step memory) and the parser of its 8-byte frames of ten
// 5-bit samples, with its warm-up, over the shared capture window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "hw/plover/settings.h"
#include "hw/stream/stream_window.h"
#include "hw/trigger/braidmatch.h"

namespace quarvel::hw::plover {

inline constexpr uint8_t kCmdMode = 1;
inline constexpr uint8_t kCmdStatus = 2;
inline constexpr uint8_t kCmdRate = 3;
inline constexpr uint8_t kCmdThreshold = 4;
inline constexpr uint8_t kCmdSteps = 5;
inline constexpr uint8_t kCmdStepMemory = 6;
inline constexpr uint8_t kCmdPrescalerA = 7;
inline constexpr uint8_t kCmdPrescalerB = 8;
inline constexpr uint8_t kCmdRun = 9;
inline constexpr uint8_t kCmdFlashAccess = 10;
inline constexpr uint8_t kCmdFlashByte = 11;
inline constexpr uint8_t kCmdRestart = 12;
inline constexpr uint8_t kCmdStream = 13;
inline constexpr uint32_t kRunStop = 0, kRunFill = 1, kRunArm = 3;
inline constexpr uint32_t kFlashEnter = 3, kFlashLeave = 1;
inline constexpr uint8_t kWordEnd = 0x1A;

inline constexpr size_t kFrameBytes = 8;
inline constexpr uint64_t kWarmUpSamples = 41;
inline constexpr size_t kHistoryEntries = 1000000;
inline constexpr uint64_t kMaxSkipped = 65535;

// command << 24 | the argument's low 24 bits, little-endian, then 0x1A.
std::array<uint8_t, 5> command_word(uint8_t command, uint32_t argument);

struct PloverStatus {
  uint64_t memory_bytes = 0;
  uint8_t firmware_version = 0;
  uint8_t version_low = 0;
  uint8_t info_byte = 0;
  bool flag7 = false;
  bool triggered = false;
  bool pll_locked = false;
  bool operator==(const PloverStatus&) const = default;
};
PloverStatus decode_status(uint8_t b0, uint8_t b1, uint8_t b2);

// The capture configuration record the capture thread takes.
struct PloverCaptureConfig {
  TriggerSetup trigger;
  int64_t samples = 1;
  uint32_t sample_rate = 0;
  float pretrigger = 0.1f;
  uint16_t threshold_mv = 3300;
  bool rearm = false;
  bool triggered() const { return !trigger.a.is_none() || !trigger.b.is_none(); }
};
PloverCaptureConfig capture_config(const Settings& s);

std::optional<uint8_t> rate_code(uint32_t rate);
uint8_t threshold_code(uint16_t mv);
uint32_t trigger_mode_bits(const TriggerSetup& t);
uint32_t pretrigger_word(const PloverCaptureConfig& c, size_t steps_a, size_t steps_b);
// Samples kept before the trigger: the fraction of the capture, truncated.
uint64_t pre_samples(const PloverCaptureConfig& c);
// What the pre-trigger wait waits for.
uint64_t pretrigger_samples(const PloverCaptureConfig& c, uint32_t pretrigger_word);
std::vector<uint32_t> step_clear_words();
// The argument pairs that write one step word into engine `select` (1 A, 2 B).
std::vector<uint32_t> step_write_words(uint32_t select, uint32_t index, uint64_t word);

// The frame stream to the capture window. The window's sink is the one the
// Heron and Egret share (WindowWriters).
template <class Sink>
class PloverParser {
 public:
  PloverParser(Sink& sink, uint64_t pre, uint64_t post, bool no_trigger)
      : window_(sink, WindowPlan{pre, post}, kHistoryEntries), post_(post), no_trigger_(no_trigger) {}

  // None, or the byte position where the frame marker was missing.
  std::optional<uint64_t> feed(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    if (!carry_.empty()) {
      carry_.insert(carry_.end(), p, p + n);
      scratch_.swap(carry_);
      carry_.clear();
      p = scratch_.data();
      n = scratch_.size();
    }
    size_t i = 0;
    for (; i + kFrameBytes <= n;) {
      const uint8_t* f = p + i;
      if (!(f[7] & 0x80)) [[unlikely]] {
        if (aligned_ || skipped_ >= kMaxSkipped) return position_;
        ++position_;
        ++skipped_;
        ++i;
        continue;
      }
      aligned_ = true;
      frame(f);
      position_ += kFrameBytes;
      i += kFrameBytes;
    }
    std::vector<uint8_t> rest(p + i, p + n);
    carry_.swap(rest);
    return std::nullopt;
  }

  bool started() const { return window_.started(); }
  uint64_t window_start() const { return window_.window_start(); }
  uint64_t sample() const { return s_; }
  // The post-trigger part is complete, or the window is full.
  bool done() const {
    if (!window_.started()) return false;
    const uint64_t e = std::min(s_ > window_.window_start() ? s_ - window_.window_start() : 0, window_.length());
    return post_counter_ >= post_ || e >= window_.length();
  }
  void publish() { window_.publish(s_, true); }
  const StreamWindow<Sink>& window() const { return window_; }

 private:
  void frame(const uint8_t* f) {
    uint64_t bits = 0;
    for (int k = 0; k < 7; ++k) bits |= uint64_t{f[k]} << (8 * k);
    const uint64_t repeat = f[7] & 0x7F;
    for (int k = 0; k < 10; ++k) {
      const uint32_t v = static_cast<uint32_t>(bits >> (5 * k)) & 0x1F;
      s_ += k == 0 ? 10 * repeat + 1 : 1;
      if (warm_ < kWarmUpSamples) [[unlikely]] {
        ++warm_;
        continue;
      }
      const bool trig = (v & 0x10) || no_trigger_;
      const uint32_t c = v & 0x0F;
      if (trig) {
        if (!trigger_time_) trigger_time_ = s_;
        post_counter_ = s_ - *trigger_time_;
      }
      window_.sample(s_, c, trig);
    }
  }

  StreamWindow<Sink> window_;
  uint64_t post_;
  bool no_trigger_;
  bool aligned_ = false;
  uint64_t position_ = 0;
  uint64_t skipped_ = 0;
  uint64_t s_ = 0;
  uint64_t warm_ = 0;
  std::optional<uint64_t> trigger_time_;
  uint64_t post_counter_ = 0;
  std::vector<uint8_t> carry_;
  std::vector<uint8_t> scratch_;
};

}  // namespace quarvel::hw::plover
