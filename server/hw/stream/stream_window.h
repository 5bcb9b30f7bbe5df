// The capture window of a run-length stream (Heron words, Egret frames):
// which samples of the stream the capture keeps, what the channels were at
// its start, and the level changes handed to the channel writers. Before the
// trigger only level changes are kept, in a bounded history; the first
// sample after the trigger fixes the window and replays that history.
//
// The sink receives the window's output:
//   void window_started(uint64_t s, uint64_t start, uint64_t pre, uint64_t length);
//   void push(uint64_t position, uint32_t channel, bool level);
//   void hold(uint64_t end, uint32_t levels, bool publish);
// and may take one channel's changes at once (see `change_run`):
//   void push_run(uint64_t position, uint32_t channel, const RunMask& mask, bool first_level);
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <utility>

namespace quarvel::hw {

// A channel's changes over 256 samples: bit k of word w for sample 64w + k.
using RunMask = std::array<uint64_t, 4>;

// At most this many level changes wait before the trigger.
inline constexpr size_t kHistoryLimit = 8000000;

struct WindowPlan {
  uint64_t pre = 0;   // samples kept before the trigger
  uint64_t post = 0;  // samples after it
};

template <class Sink>
class StreamWindow {
 public:
  StreamWindow(Sink& sink, WindowPlan plan, size_t history_limit = kHistoryLimit)
      : sink_(sink), plan_(plan), history_limit_(history_limit) {}

  // The sample at stream position `s` has levels `c`; `after` when it lies
  // after the trigger.
  void sample(uint64_t s, uint32_t c, bool after) {
    if (started_) [[likely]] {
      inside(s, c);
      return;
    }
    if (after) start(s, c);
    else before(s, c);
  }
  // A sample once the window has started.
  void inside(uint64_t s, uint32_t c) {
    const uint64_t pos = s - start_;
    if (pos > length_) [[unlikely]]
      return;
    write(pos, c);
  }
  // Whether the samples `first` to `last` all lie inside the window, past
  // its first sample: a parser may then hand over their level changes
  // itself, in sample order, with `change` and `set_levels`.
  bool holds(uint64_t first, uint64_t last) const {
    return started_ && first > start_ && last - start_ <= length_;
  }
  uint64_t position(uint64_t s) const { return s - start_; }
  void change(uint64_t pos, uint32_t channel, bool level) { sink_.push(pos, channel, level); }
  // Whether the sink takes `change_run`; without it, a parser hands over
  // each change with `change`.
  static constexpr bool kRuns = requires(Sink& s) { s.push_run(uint64_t{}, uint32_t{}, RunMask{}, bool{}); };
  // The channel's changes at `pos + 64w + k` for each set bit k of word w,
  // alternating from `first_level`.
  void change_run(uint64_t pos, uint32_t channel, const RunMask& mask, bool first_level) {
    sink_.push_run(pos, channel, mask, first_level);
  }
  void set_levels(uint32_t c) { last_ = c; }
  // Post-trigger samples seen so far (the stream's own count).
  void count_post(uint64_t n) { post_seen_ += n; }

  // Extends every channel to where the stream is and, when asked, publishes.
  // Only once the window has started.
  void publish(uint64_t s, bool publish) {
    if (!started_) return;
    const uint64_t e = std::min(s > start_ ? s - start_ : 0, length_);
    sink_.hold(e, last_, publish);
    if (e >= length_ || post_seen_ >= plan_.post) done_ = true;
  }

  bool started() const { return started_; }
  bool done() const { return done_; }
  uint64_t window_start() const { return start_; }
  uint64_t length() const { return length_; }
  uint32_t levels() const { return last_; }
  size_t history_size() const { return history_.size(); }

 private:
  void before(uint64_t s, uint32_t c) {
    if (!seen_before_) {
      seen_before_ = true;
      start_levels_ = last_before_ = c;
    } else if (c != last_before_) {
      history_.emplace_back(s, c);
      last_before_ = c;
    }
    if (s > plan_.pre) pop_through(s - plan_.pre);
    while (history_.size() > history_limit_) {
      start_levels_ = history_.front().second;
      history_.pop_front();
    }
  }

  void pop_through(uint64_t limit) {
    while (!history_.empty() && history_.front().first <= limit) {
      start_levels_ = history_.front().second;
      history_.pop_front();
    }
  }

  void start(uint64_t s, uint32_t c) {
    start_ = s > plan_.pre ? s - plan_.pre : 0;
    if (!seen_before_) start_levels_ = c;
    pop_through(start_);
    length_ = (s - start_) + plan_.post;
    started_ = true;
    sink_.window_started(s, start_, plan_.pre, length_);
    last_ = start_levels_;
    for (const auto& [at, levels] : history_) write(at - start_, levels);
    history_.clear();
    history_.shrink_to_fit();
    inside(s, c);
  }

  void write(uint64_t pos, uint32_t c) {
    uint32_t diff = c ^ last_;
    if (!diff) [[likely]]
      return;
    last_ = c;
    // A change at the window's first sample is its start level.
    if (pos == 0) return;
    do {
      const int ch = std::countr_zero(diff);
      sink_.push(pos, static_cast<uint32_t>(ch), (c >> ch) & 1);
      diff &= diff - 1;
    } while (diff);
  }

  Sink& sink_;
  WindowPlan plan_;
  size_t history_limit_;
  bool started_ = false;
  bool done_ = false;
  bool seen_before_ = false;
  uint64_t start_ = 0;
  uint64_t length_ = 0;
  uint64_t post_seen_ = 0;
  uint32_t start_levels_ = 0;
  uint32_t last_before_ = 0;
  uint32_t last_ = 0;
  std::deque<std::pair<uint64_t, uint32_t>> history_;
};

// The share of the capture before the trigger, as the devices take it.
inline uint64_t pre_trigger_samples(bool has_trigger, float position, uint64_t samples) {
  if (!has_trigger) return 0;
  const float p = std::clamp(position, 0.0f, 0.9f);
  const float pre = p * static_cast<float>(samples);
  if (!(pre >= 0)) return 0;
  return static_cast<uint64_t>(pre);
}

}  // namespace quarvel::hw
