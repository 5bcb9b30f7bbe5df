// The Egret's wire: control words and the register map, the register values
// of an arming, the status word's fields, and the parser of the 16-byte
// sample frames (twelve 10-bit samples and a repeat count each).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/egret/settings.h"
#include "hw/stream/stream_window.h"
#include "hw/trigger/braidmatch.h"
#include "hw/trigger/trigger_setup.h"

namespace quarvel::hw::egret {

// Registers of the control words (register << 24 | 24-bit value).
enum Register : uint8_t {
  kRegTriggerMode = 1,
  kRegIndustrial = 2,
  kRegRate = 3,
  kRegThresholds = 4,
  kRegSteps = 5,
  kRegStepMemory = 6,
  kRegPrescalerA = 7,
  kRegPrescalerB = 8,
  kRegRun = 9,
  kRegFlashAccess = 0x0A,
  kRegReboot = 0x0C,
};
// Run control values.
inline constexpr uint32_t kRunStop = 0, kRunFill = 1, kRunArm = 3;
// Flash access values.
inline constexpr uint32_t kFlashEnter = 3, kFlashLeave = 1;

inline constexpr uint32_t control_word(uint8_t reg, uint32_t value) {
  return static_cast<uint32_t>(reg) << 24 | (value & 0xFFFFFF);
}

inline constexpr uint64_t kFillUnit = 4194304;
inline constexpr uint64_t kMaxTransfer = 128000000;
inline constexpr uint64_t kMaxPrefill = 650000000;
inline constexpr size_t kFrameBytes = 16;
inline constexpr size_t kMaxSkip = 1048576;
inline constexpr uint64_t kWarmUpSamples = 13;

// The status word's fields the driver reads (bits of the 32-bit word).
struct StatusFields {
  uint8_t firmware_version = 0;  // bits 9-12
  bool clock_locked = false;     // bit 17
  bool triggered = false;        // bit 18
  uint8_t fill = 0;              // bits 19-22, in units of kFillUnit
  static StatusFields decode(uint32_t word);
};

struct EgretError {
  // Stalled: the stream stopped while sampling ("the device stopped sending data").
  enum class Kind : uint8_t { D3xx, StatusReadout, Corrupted, TriggerConfig, Message, Flash, Stalled };
  Kind kind;
  std::string text;  // D3xx and Flash: the layer's text; the others their payload
  static EgretError message(std::string t) { return {Kind::Message, std::move(t)}; }
  static EgretError corrupted(std::string t) { return {Kind::Corrupted, std::move(t)}; }
  std::string message() const;
  bool operator==(const EgretError&) const = default;
};

// Sample-rate code, or the refusal "unsupported sample rate {} Hz".
Result<uint8_t, EgretError> rate_code(uint64_t rate);
// Threshold code of a level in millivolts.
uint8_t threshold_code(uint16_t mv);
uint32_t trigger_mode_bits(const TriggerSetup& t, StateEdge state);
uint8_t pre_trigger_byte(const TriggerSetup& t, float position);

// The control words of one arming's set-up, in the order they are written:
// registers 5, 7, 8 then (after the status read) 2, 3, 4 and 1.
struct ArmingWords {
  std::vector<uint32_t> step_memory;  // register 6
  uint32_t steps, prescaler_a, prescaler_b;
  uint32_t industrial, rate, thresholds, mode;
};
Result<ArmingWords, EgretError> arming_words(const Settings& s, const braidmatch::BraidProgram& a,
                                             const braidmatch::BraidProgram& b);
// Register 6 words of one engine's steps (select 1 for A, 2 for B).
void step_memory_words(uint32_t select, const std::vector<uint64_t>& words, std::vector<uint32_t>& out);
Result<std::pair<braidmatch::BraidProgram, braidmatch::BraidProgram>, EgretError> compile_trigger(
    const TriggerSetup& trigger);

WindowPlan window_plan(const Settings& s);
// The pre-trigger fill's wait in milliseconds.
uint64_t prefill_ms(const Settings& s);
// The read size of one pipe transfer.
size_t read_size(uint8_t fill, uint64_t sample_rate, uint64_t ceiling);

// One frame's twelve 10-bit samples, in order.
inline void frame_samples(const uint8_t* f, uint16_t out[12]) {
  uint64_t lo, hi;
  std::memcpy(&lo, f, 8);
  std::memcpy(&hi, f + 7, 8);
  for (int k = 0; k < 6; ++k) out[k] = static_cast<uint16_t>((lo >> (10 * k)) & 0x3FF);
  for (int k = 6; k < 12; ++k) out[k] = static_cast<uint16_t>((hi >> (10 * k - 56)) & 0x3FF);
}

// Why a stream stopped parsing: the byte where the marker was missing.
struct Misaligned {
  uint64_t position;
  std::string text() const;
};

template <class Sink>
class FrameParser {
 public:
  FrameParser(Sink& sink, const Settings& s) : window_(sink, window_plan(s)) {}

  Result<void, Misaligned> feed(std::span<const uint8_t> bytes) {
    auto r = feed_frames(bytes);
    flush_runs();
    return r;
  }

  void publish(bool publish) {
    flush_runs();
    window_.publish(s_, publish);
  }
  bool done() const { return window_.done(); }
  uint64_t sample() const { return s_; }
  uint64_t skipped() const { return skipped_; }
  const StreamWindow<Sink>& window() const { return window_; }

 private:
  Result<void, Misaligned> feed_frames(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    size_t from = 0;
    if (!carry_.empty()) {
      // Frames that begin in the carried bytes end within 16 new ones.
      const size_t c = carry_.size();
      const size_t take = std::min(n, kFrameBytes);
      carry_.insert(carry_.end(), p, p + take);
      size_t i = 0;
      if (auto r = frames(carry_.data(), carry_.size(), c, i); !r) return r;
      if (i < c) {
        carry_.erase(carry_.begin(), carry_.begin() + static_cast<ptrdiff_t>(i));
        return {};
      }
      carry_.clear();
      from = i - c;
    }
    size_t i = from;
    if (auto r = frames(p, n, n, i); !r) return r;
    carry_.assign(p + i, p + n);
    return {};
  }

  // Reads the frames that begin before `limit`, from `i` on.
  Result<void, Misaligned> frames(const uint8_t* p, size_t n, size_t limit, size_t& i) {
    while (i < limit && n - i >= kFrameBytes) {
      const uint8_t* f = p + i;
      if (!(f[15] & 0x80)) [[unlikely]] {
        if (trigger_seen_ || skipped_ >= kMaxSkip) return err(Misaligned{position_});
        ++skipped_;
        ++position_;
        ++i;
        continue;
      }
      frame(f);
      position_ += kFrameBytes;
      i += kFrameBytes;
    }
    return {};
  }

  void frame(const uint8_t* f) {
    uint64_t lo, hi;
    std::memcpy(&lo, f, 8);
    std::memcpy(&hi, f + 7, 8);
    const uint64_t first = 12 * static_cast<uint64_t>(f[15] & 0x7F) + 1;
    // Warmed up, every sample after the trigger and the frame wholly inside
    // the window: only the level changes and the post-trigger count matter.
    const uint64_t last = s_ + first + 11;
    if (steady_ && (lo & kFlagsLo) == kFlagsLo && (hi & kFlagsHi) == kFlagsHi && window_.holds(s_ + first, last))
        [[likely]] {
      window_.count_post(first + 11);
      changes(lo, hi, window_.position(s_ + first));
      s_ = last;
      return;
    }
    other_frame(f);
  }

  // Out of line, so that the loop over steady frames stays small.
  [[gnu::noinline]] void other_frame(const uint8_t* f) {
    flush_runs();
    uint64_t lo, hi;
    std::memcpy(&lo, f, 8);
    std::memcpy(&hi, f + 7, 8);
    const uint64_t first = 12 * static_cast<uint64_t>(f[15] & 0x7F) + 1;
    if (steady_) {
      // At the window's end or with a flag clear: sample by sample.
      uint64_t post = ((lo >> 9) & 1) * first;
      s_ += first;
      window_.inside(s_, static_cast<uint32_t>(lo & 0x1FF));
      for (int k = 1; k < 6; ++k) {
        const uint64_t v = lo >> (10 * k);
        post += (v >> 9) & 1;
        window_.inside(++s_, static_cast<uint32_t>(v & 0x1FF));
      }
      for (int k = 6; k < 12; ++k) {
        const uint64_t v = hi >> (10 * k - 56);
        post += (v >> 9) & 1;
        window_.inside(++s_, static_cast<uint32_t>(v & 0x1FF));
      }
      window_.count_post(post);
      return;
    }
    uint16_t v[12];
    frame_samples(f, v);
    uint64_t count = first;
    for (int k = 0; k < 12; ++k, count = 1) {
      s_ += count;
      const bool flag = v[k] & 0x200;
      bool after = false;
      if (flag) {
        if (untriggered_seen_) {
          after = true;
          trigger_seen_ = true;
          window_.count_post(count);
        }
      } else {
        untriggered_seen_ = true;
      }
      if (warm_up_ < kWarmUpSamples) [[unlikely]] {
        ++warm_up_;
        continue;
      }
      window_.sample(s_, v[k] & 0x1FF, after);
    }
    steady_ = warm_up_ >= kWarmUpSamples && trigger_seen_ && window_.started();
  }

  // A frame's samples as bit fields: 0-5 at bit 10k of `lo` (bytes 0-7),
  // 6-11 at bit 10k - 56 of `hi` (bytes 7-14); bit 9 of each is its flag.
  static constexpr uint64_t kLevelsLo = 0x07FDFF7FDFF7FDFF, kLevelsHi = kLevelsLo << 4;
  static constexpr uint64_t kFlagsLo = 0x0802008020080200, kFlagsHi = kFlagsLo << 4;

  // Hands on the level changes of a frame wholly inside the window, whose
  // first sample lies at window position `pos`: each sample is compared with
  // the one before it all at once, and only the changed bits are visited.
  void changes(uint64_t lo, uint64_t hi, uint64_t pos) {
    const uint64_t fifth = (lo >> 50) & 0x1FF;
    if constexpr (StreamWindow<Sink>::kRuns) {
      // Each channel's changes as a mask of the frame's samples, gathered
      // without a branch (a loop over the changed bits mispredicts its end),
      // collected over up to 64 samples of frames before they are handed on.
      const uint64_t xl = (lo ^ (lo << 10 | window_.levels())) & kLevelsLo;
      const uint64_t xh = ((hi ^ (hi << 10 | fifth << 4)) & kLevelsHi) >> 4;
      // The channels changed anywhere in the frame: its six 10-bit groups
      // of each half folded onto the first.
      uint64_t any = xl | xh;
      any |= any >> 30;
      any |= any >> 20;
      any |= any >> 10;
      if (const uint32_t changed = static_cast<uint32_t>(any) & 0x1FF) {
        if (runs_.channels && pos + 12 - runs_.pos > 64) flush_runs();
        if (!runs_.channels) {
          runs_.pos = pos;
          runs_.before = window_.levels();
        }
        const unsigned at = static_cast<unsigned>(pos - runs_.pos);
        for (uint32_t c = changed; c; c &= c - 1) {
          const auto ch = static_cast<unsigned>(__builtin_ctz(c));
          runs_.masks[ch] |= (every_tenth(xl >> ch) | every_tenth(xh >> ch) << 6) << at;
        }
        runs_.channels |= changed;
      }
      window_.set_levels(static_cast<uint32_t>(hi >> 54) & 0x1FF);
      return;
    }
    uint64_t x = (lo ^ (lo << 10 | window_.levels())) & kLevelsLo;
    for (; x; x &= x - 1) {
      const unsigned b = static_cast<unsigned>(__builtin_ctzll(x));
      window_.change(pos + kBitSample[b], kBitChannel[b], (lo >> b) & 1);
    }
    x = (hi ^ (hi << 10 | fifth << 4)) & kLevelsHi;
    for (; x; x &= x - 1) {
      const unsigned b = static_cast<unsigned>(__builtin_ctzll(x));
      window_.change(pos + kBitSample[b + 56], kBitChannel[b + 56], (hi >> b) & 1);
    }
    window_.set_levels(static_cast<uint32_t>(hi >> 54) & 0x1FF);
  }

  // Hands on the changes collected from steady frames: before any other
  // path hands on one, before a publish and at the end of a feed.
  void flush_runs() {
    if constexpr (StreamWindow<Sink>::kRuns) {
      for (uint32_t c = runs_.channels; c; c &= c - 1) {
        const auto ch = static_cast<unsigned>(__builtin_ctz(c));
        window_.change_run(runs_.pos, ch, runs_.masks[ch], !((runs_.before >> ch) & 1));
        runs_.masks[ch] = 0;
      }
      runs_.channels = 0;
    }
  }

  // Bits 0, 10, ..., 50 of `v` as bits 0-5: each lands on its own bit of
  // the product, and no two partial products meet, so nothing carries.
  static uint64_t every_tenth(uint64_t v) {
    constexpr uint64_t kTenths = 0x0004010040100401, kGather = 1ull << 50 | 1ull << 41 | 1ull << 32 | 1ull << 23 |
                                                               1ull << 14 | 1ull << 5;
    return ((v & kTenths) * kGather) >> 50 & 63;
  }

  // Sample and channel of each bit of a frame (bit 10k + c), looked up
  // rather than divided out per change.
  static constexpr auto kBitSample = [] {
    std::array<uint8_t, 128> t{};
    for (unsigned b = 0; b < t.size(); ++b) t[b] = static_cast<uint8_t>(b / 10);
    return t;
  }();
  static constexpr auto kBitChannel = [] {
    std::array<uint8_t, 128> t{};
    for (unsigned b = 0; b < t.size(); ++b) t[b] = static_cast<uint8_t>(b % 10);
    return t;
  }();

  StreamWindow<Sink> window_;
  // Changes of steady frames not handed on yet: window positions `pos` + k.
  struct Runs {
    uint64_t pos = 0;
    uint64_t masks[9] = {};
    uint32_t channels = 0;  // those with a change
    uint32_t before = 0;    // the levels before the first
  } runs_;
  std::vector<uint8_t> carry_;
  uint64_t position_ = 0;
  uint64_t skipped_ = 0;
  uint64_t s_ = 0;
  uint64_t warm_up_ = 0;
  bool untriggered_seen_ = false;
  bool trigger_seen_ = false;
  bool steady_ = false;
};

}  // namespace quarvel::hw::egret
