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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
  // Stalled: the stream stopped while sampling ("the device stopped sending
  // data").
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

// Whether this processor gathers steady frames' changes with AVX2 (and the
// bit instructions that come with it); the plain gather does the same work.
bool lanes_supported();

template <class Sink>
class FrameParser {
 public:
  // `lanes`: gather steady frames' changes with AVX2 (only where supported).
  FrameParser(Sink& sink, const Settings& s, bool lanes = lanes_supported())
      : window_(sink, window_plan(s)), lanes_(lanes && StreamWindow<Sink>::kRuns) {}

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
      if (steady_) {
        i = lanes_ ? steady_lanes(p, n, limit, i) : steady_plain(p, n, limit, i);
        if (!(i < limit && n - i >= kFrameBytes)) break;
      }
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

  // The steady frames from `i` on, up to the first that is not one: every
  // sample flagged and the frame wholly inside the window. Returns where it
  // stopped; that frame takes the path of any other.
  size_t steady_plain(const uint8_t* p, size_t n, size_t limit, size_t i) {
    const uint64_t start = window_.window_start();
    const uint64_t end = start + std::min(window_.length(), ~start);  // the window's last sample
    uint64_t s = s_;
    const uint64_t s0 = s;
    const size_t from = i;
    for (; i < limit && n - i >= kFrameBytes; i += kFrameBytes) {
      const uint8_t* f = p + i;
      const uint8_t repeat = f[15];
      uint64_t lo, hi;
      std::memcpy(&lo, f, 8);
      std::memcpy(&hi, f + 7, 8);
      if (((~lo & kFlagsLo) | (~hi & kFlagsHi) | (~repeat & 0x80)) != 0) [[unlikely]]
        break;
      const uint64_t first = 12 * static_cast<uint64_t>(repeat & 0x7F) + 1;
      if (s + first + 11 > end) [[unlikely]]
        break;
      changes(lo, hi, s + first - start);
      s += first + 11;
    }
    s_ = s;
    window_.count_post(s - s0);
    position_ += i - from;
    return i;
  }
#if defined(__x86_64__)
  // The same with each frame's changes gathered a sample to a lane of its
  // own: 16 bits at sample positions from the run's first, flushed 256
  // samples at a time. The levels and the open run stay in registers.
  [[gnu::target("avx2,bmi,bmi2,popcnt")]] size_t steady_lanes(const uint8_t* p, size_t n, size_t limit, size_t i) {
    if constexpr (!StreamWindow<Sink>::kRuns) {
      return steady_plain(p, n, limit, i);
    } else {
      const uint64_t start = window_.window_start();
      // Window positions: of the last sample so far, and the window's last.
      const uint64_t w0 = s_ - start;
      const uint64_t last = std::min(window_.length(), ~start);
      uint64_t w = w0;
      const uint8_t* f = p + i;
      const uint8_t* const stop = p + (n >= kFrameBytes ? std::min(limit, n - kFrameBytes + 1) : i);
      uint32_t levels = window_.levels();
      bool open = runs_.open;
      uint64_t run = runs_.pos;
      // Sample k's ten bits start at bit 10k of `xl` (k < 6) or 10(k - 6) of
      // `xh`: two bytes to each lane, then each lane shifted by its own
      // amount (a multiply, then one shift for all). Lanes 12 to 15 stay zero.
      const __m256i spread = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10,  //
                                              10, 11, 11, 12, 13, 14, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
      const __m256i scale = _mm256_setr_epi16(64, 16, 4, 1, 64, 16, 64, 16, 4, 1, 64, 16, 0, 0, 0, 0);
      for (; f < stop; f += kFrameBytes) {
        const uint8_t repeat = f[15];
        uint64_t lo, hi;
        std::memcpy(&lo, f, 8);
        std::memcpy(&hi, f + 7, 8);
        if (((~lo & kFlagsLo) | (~hi & kFlagsHi) | (~repeat & 0x80)) != 0) [[unlikely]]
          break;
        const uint64_t pos = w + 12 * static_cast<uint64_t>(repeat & 0x7F) + 1;
        if (pos + 11 > last) [[unlikely]]
          break;
        w = pos + 11;
        const uint64_t fifth = (lo >> 50) & 0x1FF;
        const uint64_t xl = (lo ^ (lo << 10 | levels)) & kLevelsLo;
        const uint64_t xh = ((hi ^ (hi << 10 | fifth << 4)) & kLevelsHi) >> 4;
        const uint32_t before = levels;
        levels = static_cast<uint32_t>(hi >> 54) & 0x1FF;
        if (!(xl | xh)) continue;
        if (!open || pos + 12 - run > kRunSamples) [[unlikely]] {
          if (open) {
            runs_.pos = run;
            flush_lanes();
          }
          open = true;
          run = pos;
          runs_.before = before;
        }
        const __m128i x =
            _mm_insert_epi64(_mm_cvtsi64_si128(static_cast<long long>(xl)), static_cast<long long>(xh), 1);
        const __m256i lanes = _mm256_srli_epi16(
            _mm256_mullo_epi16(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(x), spread), scale), 6);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(runs_.lanes + (pos - run)), lanes);
      }
      s_ = start + w;
      window_.set_levels(levels);
      window_.count_post(w - w0);
      runs_.open = open;
      runs_.pos = run;
      position_ += static_cast<size_t>(f - (p + i));
      return static_cast<size_t>(f - p);
    }
  }

  // The top bits of the 64 bytes of `x` and `y`, in order.
  [[gnu::target("avx2")]] static uint64_t bits(__m256i x, __m256i y) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(x)) |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(y))} << 32;
  }

  // Hands on the run's changes a channel at a time: each channel's bit of
  // the 256 lanes moved to the top of a byte, where a movemask reads it.
  [[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::flatten]] void flush_lanes() {
    if constexpr (StreamWindow<Sink>::kRuns) {
      auto* v = reinterpret_cast<__m256i*>(runs_.lanes);
      // Channels 0-7: the low bytes of the lanes, 32 samples to a vector;
      // channel 8 to each lane's sign, kept by a saturating pack.
      const __m256i low = _mm256_set1_epi16(0xFF);
      __m256i b[8], b8[8], all = _mm256_setzero_si256();
      for (int k = 0; k < 8; ++k) {
        const __m256i x = _mm256_load_si256(v + 2 * k), y = _mm256_load_si256(v + 2 * k + 1);
        all = _mm256_or_si256(all, _mm256_or_si256(x, y));
        b[k] = _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_and_si256(x, low), _mm256_and_si256(y, low)), 0xD8);
        b8[k] = _mm256_permute4x64_epi64(_mm256_packs_epi16(_mm256_slli_epi16(x, 7), _mm256_slli_epi16(y, 7)), 0xD8);
        _mm256_store_si256(v + 2 * k, _mm256_setzero_si256());
        _mm256_store_si256(v + 2 * k + 1, _mm256_setzero_si256());
      }
      runs_.open = false;
      __m128i any = _mm_or_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
      any = _mm_or_si128(any, _mm_srli_si128(any, 8));
      any = _mm_or_si128(any, _mm_srli_si128(any, 4));
      any = _mm_or_si128(any, _mm_srli_si128(any, 2));
      const uint32_t changed = static_cast<uint32_t>(_mm_cvtsi128_si32(any)) & 0x1FF;
      for (uint32_t m = changed & 0xFF; m; m &= m - 1) {
        const auto ch = static_cast<unsigned>(__builtin_ctz(m));
        const __m128i up = _mm_cvtsi32_si128(static_cast<int>(7 - ch));
        RunMask mask;
        for (int w = 0; w < 4; ++w) mask[w] = bits(_mm256_sll_epi16(b[2 * w], up), _mm256_sll_epi16(b[2 * w + 1], up));
        window_.change_run(runs_.pos, ch, mask, !((runs_.before >> ch) & 1));
      }
      if (changed & 0x100) {
        RunMask mask;
        for (int w = 0; w < 4; ++w) mask[w] = bits(b8[2 * w], b8[2 * w + 1]);
        window_.change_run(runs_.pos, 8, mask, !((runs_.before >> 8) & 1));
      }
    }
  }
#else
  size_t steady_lanes(const uint8_t* p, size_t n, size_t limit, size_t i) { return steady_plain(p, n, limit, i); }
  void flush_lanes() {}
#endif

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
      if (runs_.open) flush_lanes();
      for (uint32_t c = runs_.channels; c; c &= c - 1) {
        const auto ch = static_cast<unsigned>(__builtin_ctz(c));
        window_.change_run(runs_.pos, ch, {runs_.masks[ch], 0, 0, 0}, !((runs_.before >> ch) & 1));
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
  // The samples of one run of changes the lanes gather for the stores.
  static constexpr uint64_t kRunSamples = 256;
  // Changes of steady frames not handed on yet: window positions `pos` + k.
  struct Runs {
    uint64_t pos = 0;
    uint64_t masks[9] = {};
    uint32_t channels = 0;  // those with a change
    uint32_t before = 0;    // the levels before the first
    bool open = false;      // lanes hold changes
    // With the lanes: each sample's changed channels, 16 lanes of slack.
    alignas(32) uint16_t lanes[kRunSamples + 16] = {};
  } runs_;
  bool lanes_ = false;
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
