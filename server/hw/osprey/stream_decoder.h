// The Osprey's stream words, decoded: 16-byte words of 7 samples of 18
// channels (data), idle runs, trigger and sync marks. One decoder per group
// keeps the pre-trigger history as changes only (bounded), cuts the capture
// window around the trigger with the effective pre-trigger all groups share,
// and writes level changes to its 18 writers. `Writer` has
// push(sample, level) and hold_until(sample, level) and publish().
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <tuple>
#include <span>
#include <utility>
#include <vector>

#include "hw/osprey/protocol.h"

namespace quarvel::hw::osprey {

inline constexpr size_t kMaxHistory = 8'000'000;

struct SyncStep {
  int64_t sample = 0;
  bool level = false;
};

struct DecoderContext {
  int64_t pre = 0;
  int64_t post = 0;
  std::atomic<int64_t>* effective_pre = nullptr;  // -1 until the first group's trigger
  std::function<void(int64_t held)> report_trigger;  // the winning group only; may be empty
};

template <class Writer>
class StreamDecoder {
 public:
  StreamDecoder(DecoderContext context, std::span<Writer> writers) : ctx_(std::move(context)), writers_(writers) {
    std::tie(used_lo_, used_hi_) = used_bits(writers_.size());
  }

  // Decodes the whole words of `bytes` (a tail under 16 bytes is ignored).
  void parse_words(const uint8_t* bytes, size_t length) {
    for (size_t at = 0; at + kStreamWord <= length; at += kStreamWord) {
      at = steady_words(bytes, at, length);
      if (at + kStreamWord > length) return;
      other_word(bytes + at);
    }
  }
  // The window's decoded samples with every writer held up to them (and
  // published when asked); the largest value before the window started.
  int64_t publish(bool now) {
    if (!started_) return std::numeric_limits<int64_t>::max();
    const int64_t decoded = std::clamp<int64_t>(index_ - origin_, 0, length_);
    for (size_t c = 0; c < writers_.size(); ++c) {
      writers_[c].hold_until(static_cast<uint64_t>(decoded), (levels_ >> c) & 1);
      if (now) writers_[c].publish();
    }
    if (decoded >= length_) done_ = true;
    return decoded;
  }
  bool done() const { return done_ || (trigger_seen_ && since_trigger_ >= ctx_.post); }
  int64_t since_trigger() const { return since_trigger_; }
  bool window_started() const { return started_; }
  int64_t origin() const { return origin_; }
  int64_t window_length() const { return length_; }
  const std::vector<SyncStep>& sync_steps() const { return sync_; }
  // Hands over the sync steps recorded since the last call.
  void take_sync_steps(std::vector<SyncStep>& out) {
    out.swap(sync_);
    sync_.clear();
  }
  size_t history_size() const { return history_.size(); }

 private:
  struct Change {
    int64_t at;
    uint32_t value;
  };

  // The data words from `at` inside the window, with the sync level steady
  // over them and each whole word inside the window: only the level changes
  // matter. The state lives in locals here, which the writers' pushes cannot
  // alias. Returns the first word it left.
  size_t steady_words(const uint8_t* bytes, size_t at, size_t length) {
    if (!(started_ && levels_known_ && trigger_seen_ && sync_mask_ == (sync_level_ ? 0xFF : 0x00))) return at;
    int64_t index = index_, pending = pending_idle_, since = since_trigger_;
    uint32_t levels = levels_;
    const int64_t origin = origin_, length_samples = length_;
    const size_t from = at;
    for (; at + kStreamWord <= length; at += kStreamWord) {
      const uint8_t* w = bytes + at;
      if (word_kind(w) != WordKind::data || index + pending + 7 - origin > length_samples) [[unlikely]]
        break;
      uint64_t lo, hi;
      std::memcpy(&lo, w, 8);
      std::memcpy(&hi, w + 8, 8);
      const int64_t first = index + pending + 1;
      since += pending + 7;
      pending = 0;
      levels = changes(lo, hi, static_cast<uint64_t>(first - origin), levels);
      index = first + 6;
    }
    if (at != from) {
      previous_idle_ = false;
      index_ = index, pending_idle_ = pending, since_trigger_ = since, levels_ = levels;
    }
    return at;
  }

  // Any word the steady loop leaves; out of line, so that loop stays small.
  [[gnu::noinline]] void other_word(const uint8_t* w) {
    const bool after_idle = previous_idle_;
    previous_idle_ = false;
    switch (word_kind(w)) {
      case WordKind::idle:
        previous_idle_ = true;
        if (!after_idle) pending_idle_ += int64_t{w[0] | w[1] << 8 | w[2] << 16} * 7;
        return;
      case WordKind::trigger: trigger_mask_ = w[0]; return;
      case WordKind::sync: sync_mask_ = w[0]; return;
      case WordKind::data: break;
    }
    uint64_t lo, hi;
    std::memcpy(&lo, w, 8);
    std::memcpy(&hi, w + 8, 8);
    for (int i = 0; i < 7; ++i) {
      const int64_t advance = pending_idle_ + 1;
      index_ += advance;
      pending_idle_ = 0;
      if (trigger_seen_) since_trigger_ += advance;
      else if (trigger_mask_ != 0xFF && (trigger_mask_ >> i) & 1) {
        trigger_seen_ = true;
        trigger_index_ = index_;
        since_trigger_ += advance;
      }
      const bool sync = (sync_mask_ >> i) & 1;
      if (sync != sync_level_) {
        sync_.push_back({index_, sync});
        sync_level_ = sync;
      }
      const uint32_t bit = 18 * static_cast<uint32_t>(i);
      uint32_t value;
      if (bit + 18 <= 64) value = static_cast<uint32_t>(lo >> bit) & 0x3FFFF;
      else if (bit >= 64) value = static_cast<uint32_t>(hi >> (bit - 64)) & 0x3FFFF;
      else value = static_cast<uint32_t>((lo >> bit) | (hi << (64 - bit))) & 0x3FFFF;
      sample(value);
    }
    sync_mask_ = (sync_mask_ >> 6) & 1 ? 0xFF : 0x00;
  }

  // The level changes of a data word inside the window, its first sample at
  // window position `pos`: the seven 18-bit samples (bits 0-125 of lo, hi)
  // are compared with the ones before them all at once, and only the changed
  // bits are visited, in sample order.
  // `levels` are the samples before the word's; returns its last sample.
  uint32_t changes(uint64_t lo, uint64_t hi, uint64_t pos, uint32_t levels) {
    Writer* const writers = writers_.data();
    uint64_t x = (lo ^ (lo << 18 | levels)) & used_lo_;
    for (; x; x &= x - 1) {
      const unsigned b = static_cast<unsigned>(__builtin_ctzll(x));
      writers[kBitChannel[b]].push(pos + kBitSample[b], (lo >> b) & 1);
    }
    x = (hi ^ (hi << 18 | lo >> 46)) & used_hi_;
    for (; x; x &= x - 1) {
      const unsigned b = static_cast<unsigned>(__builtin_ctzll(x)) + 64;
      writers[kBitChannel[b]].push(pos + kBitSample[b], (hi >> (b - 64)) & 1);
    }
    return static_cast<uint32_t>(hi >> 44) & 0x3FFFF;
  }

  // Channel and sample of each bit of a data word, looked up rather than
  // divided out per change.
  static constexpr auto kBitChannel = [] {
    std::array<uint8_t, 128> t{};
    for (unsigned b = 0; b < t.size(); ++b) t[b] = static_cast<uint8_t>(b % 18);
    return t;
  }();
  static constexpr auto kBitSample = [] {
    std::array<uint8_t, 128> t{};
    for (unsigned b = 0; b < t.size(); ++b) t[b] = static_cast<uint8_t>(b / 18);
    return t;
  }();

  // The bits of a data word whose channel has a writer.
  static std::pair<uint64_t, uint64_t> used_bits(size_t writers) {
    uint64_t lo = 0, hi = 0;
    for (unsigned b = 0; b < 126; ++b)
      if (b % 18 < writers) (b < 64 ? lo : hi) |= uint64_t{1} << (b % 64);
    return {lo, hi};
  }

  void drop_front_until(int64_t limit) {
    while (!history_.empty() && history_.front().at <= limit) {
      base_ = history_.front().value;
      history_.pop_front();
    }
  }

  void write_changes(int64_t at, uint32_t value) {
    uint32_t changed = value ^ levels_;
    while (changed) {
      const int c = __builtin_ctz(changed);
      changed &= changed - 1;
      if (static_cast<size_t>(c) < writers_.size())
        writers_[c].push(static_cast<uint64_t>(at), (value >> c) & 1);
    }
    levels_ = value;
  }

  void sample(uint32_t value) {
    if (!started_) {
      if (!trigger_seen_) {
        if (!seen_any_) {
          seen_any_ = true;
          base_ = last_ = value;
        } else if (value != last_) {
          history_.push_back({index_, value});
          last_ = value;
        }
        drop_front_until(index_ - ctx_.pre);
        while (history_.size() > kMaxHistory) drop_front_until(history_.front().at);
        return;
      }
      start_window(value);
      return;
    }
    if (index_ - origin_ > length_) return;
    if (levels_known_ && value != levels_) write_changes(index_ - origin_, value);
    levels_known_ = true;
    levels_ = value;
  }

  void start_window(uint32_t value) {
    const int64_t held = std::min(index_, ctx_.pre);
    int64_t effective = held;
    bool won = true;
    if (ctx_.effective_pre) {
      int64_t expected = -1;
      won = ctx_.effective_pre->compare_exchange_strong(expected, held);
      effective = won ? held : expected;
    }
    if (won && ctx_.report_trigger) ctx_.report_trigger(held);
    origin_ = std::max<int64_t>(index_ - effective, 0);
    drop_front_until(origin_);
    if (!seen_any_) {
      seen_any_ = true;
      base_ = value;
    }
    started_ = true;
    length_ = index_ + ctx_.post - origin_;
    levels_ = base_;
    for (const Change& ch : history_)
      if (ch.value != levels_) write_changes(ch.at - origin_, ch.value);
    history_.clear();
    // The trigger sample itself.
    if (index_ - origin_ <= length_ && value != levels_) write_changes(index_ - origin_, value);
    levels_known_ = true;
    levels_ = value;
  }

  DecoderContext ctx_;
  std::span<Writer> writers_;
  uint64_t used_lo_ = 0, used_hi_ = 0;
  int64_t index_ = 0;
  int64_t pending_idle_ = 0;
  bool previous_idle_ = false;
  uint8_t trigger_mask_ = 0xFF;
  bool trigger_seen_ = false;
  int64_t since_trigger_ = 0;
  int64_t trigger_index_ = 0;
  uint8_t sync_mask_ = 0;
  bool sync_level_ = false;
  std::vector<SyncStep> sync_;
  std::deque<Change> history_;
  bool seen_any_ = false;
  uint32_t last_ = 0;
  uint32_t base_ = 0;
  bool started_ = false;
  int64_t origin_ = 0;
  int64_t length_ = std::numeric_limits<int64_t>::max();
  uint32_t levels_ = 0;
  bool levels_known_ = false;
  bool done_ = false;
};

}  // namespace quarvel::hw::osprey
