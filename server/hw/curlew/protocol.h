// The Curlew's wire: the command bytes, the capture configuration record and
// its F1 configuration frame with the DAC codes, the ring origin of a
// captured memory, the pattern packing and the 4-bit sample decoder.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/curlew/settings.h"
#include "hw/trigger/braidmatch.h"
#include "hw/trigger/trigger_setup.h"

namespace quarvel::hw::curlew {

// Command bytes.
inline constexpr uint8_t kControl = 0xF0;
inline constexpr uint8_t kStop = 0x00;
inline constexpr uint8_t kStartMixed = 0x01;
inline constexpr uint8_t kReplayLoop = 0x02;
inline constexpr uint8_t kArm = 0x03;
inline constexpr uint8_t kSendMemory = 0x06;
inline constexpr uint8_t kReplayOnce = 0x07;
inline constexpr std::array<uint8_t, 3> kUploadHeader{0xF0, 0x05, 0xF3};
inline constexpr std::array<uint8_t, 5> kVersionRequest{0xFD, 0x00, 0x01, 0x02, 0xFE};
inline constexpr uint8_t kRestartBootloader = 0x94;
inline constexpr uint8_t kRestartApplication = 0x93;
inline constexpr uint8_t kConfigFrame = 0xF1;
inline constexpr uint8_t kStepsMarker = 0xF4;
inline constexpr uint8_t kEndMarker = 0xDD;

inline constexpr uint64_t kMaxSteps = 128;
inline constexpr size_t kFrameBytes = 25;
inline constexpr size_t kUploadPiece = 32000;

struct ModelInfo {
  const char* id;
  uint32_t max_rate;
  int64_t max_samples;
};
const ModelInfo& model_info(uint8_t model);

// The capture configuration record the capture and generator threads take.
struct CurlewCaptureConfig {
  TriggerSetup trigger;
  int64_t samples = 0;
  int64_t generator_samples = 0;
  std::array<uint8_t, 4> channel_io{};  // 0 input, 1 push-pull, 2 open drain
  std::array<uint8_t, 4> pulls{};       // 0 none, 1 up, 2 down
  uint32_t sample_rate = 0;
  float pretrigger = 0.1f;
  std::array<bool, 2> differential{};
  uint16_t threshold_mv = 3300;
  bool rearm = false;
  bool generator_loop = false;
  uint8_t operation = 0;  // 0 capture, 1 generation, 2 mixed
  uint8_t model = 0;

  bool triggered() const { return !trigger.a.is_none() || !trigger.b.is_none(); }
};

CurlewCaptureConfig capture_config(const Settings& s, Model model);
CurlewCaptureConfig idle_config(uint8_t model);

int64_t pretrigger_samples(const CurlewCaptureConfig& c);
int64_t pretrigger_words(const CurlewCaptureConfig& c);
int64_t post_trigger_samples(const CurlewCaptureConfig& c);
// Bit 0: pair (CH1, CH2) differential, bit 8: pair (CH3, CH4).
uint32_t differential_mask(const CurlewCaptureConfig& c);
std::array<uint8_t, 4> io_codes(const CurlewCaptureConfig& c);
uint8_t threshold_dac(uint16_t mv);
uint8_t second_dac(uint16_t mv);

struct CurlewConfigError {
  enum class Kind : uint8_t { TooManySteps, BadClock };
  Kind kind;
  uint64_t value;
  std::string message() const;
  bool operator==(const CurlewConfigError&) const = default;
};

Result<std::vector<uint8_t>, CurlewConfigError> encode_config(const CurlewCaptureConfig& c,
                                                              const std::vector<uint32_t>& steps, uint16_t prescale,
                                                              bool capture, uint8_t flag_a, uint8_t flag_b);
// The compiled step words narrowed to the 32 bits the Curlew's engine holds;
// none when one is wider.
std::optional<std::vector<uint32_t>> step_words_u32(const std::vector<uint64_t>& words);
// The definition the Curlew's single engine runs: A, or B when A is none.
const TriggerDef& engine_definition(const TriggerSetup& t);

struct RingOrigin {
  uint64_t origin_byte = 0;
  int64_t trigger_sample = 0;
  bool operator==(const RingOrigin&) const = default;
};
RingOrigin ring_origin(uint32_t word, int64_t pre_words, int64_t total_words);

std::vector<uint8_t> pack_pattern(std::span<const uint8_t> pattern, size_t n);

// Memory bytes (two 4-bit samples each, high nibble first) to the channel
// writers' transitions. The sink takes push(position, channel, level) and
// hold(end, levels).
template <class Sink>
class CurlewDecoder {
 public:
  CurlewDecoder(Sink& sink, int64_t end, uint8_t invert) : sink_(sink), end_(end), invert_(invert) {}

  void feed(std::span<const uint8_t> bytes) {
    if (position_ >= end_) return;
    // Whole bytes that fit before the end go without a check per sample.
    const uint64_t room = static_cast<uint64_t>(end_ - position_);
    const size_t whole = static_cast<size_t>(std::min<uint64_t>(bytes.size(), room / 2));
    const uint8_t both = static_cast<uint8_t>(invert_ << 4 | invert_);
    size_t i = 0;
    if (!started_ && whole) {
      sample(static_cast<uint8_t>((bytes[0] >> 4) ^ invert_));
      sample(static_cast<uint8_t>((bytes[0] & 0x0F) ^ invert_));
      i = 1;
    }
    for (; i < whole; ++i) {
      const uint8_t b = bytes[i] ^ both;
      // A byte of two samples equal to the last one changes nothing.
      if (b == static_cast<uint8_t>(last_ << 4 | last_)) [[likely]] {
        position_ += 2;
        continue;
      }
      sample(static_cast<uint8_t>(b >> 4));
      sample(static_cast<uint8_t>(b & 0x0F));
    }
    if (i < bytes.size() && position_ < end_) sample(static_cast<uint8_t>((bytes[i] >> 4) ^ invert_));
  }
  // Extends every channel to the current position.
  void publish() {
    if (started_) sink_.hold(position_, last_);
  }

  int64_t position() const { return position_; }
  bool started() const { return started_; }
  uint8_t last() const { return last_; }

 private:
  void sample(uint8_t v) {
    v &= 0x0F;
    if (!started_) [[unlikely]] {
      started_ = true;
      last_ = v;
    } else if (uint32_t diff = v ^ last_; diff) {
      do {
        const int ch = std::countr_zero(diff);
        sink_.push(position_, static_cast<uint32_t>(ch), (v >> ch) & 1);
        diff &= diff - 1;
      } while (diff);
      last_ = v;
    }
    ++position_;
  }

  Sink& sink_;
  int64_t position_ = 0;
  int64_t end_;
  uint8_t invert_;
  uint8_t last_ = 0;
  bool started_ = false;
};

// The decoder's invert mask from the differential mask.
inline uint8_t invert_mask(uint32_t differential) {
  return static_cast<uint8_t>(((differential & 1) ? 0x01 : 0) | ((differential & 0x100) ? 0x08 : 0));
}

}  // namespace quarvel::hw::curlew
