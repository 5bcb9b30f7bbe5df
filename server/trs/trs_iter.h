// A cursor over one snapshot. It always stands at the start of an entry or at
// the end of the last chunk.
#pragma once

#include <cstdint>
#include <optional>

#include "trs/trs_snapshot.h"

namespace quarvel {

struct Transition {
  uint64_t sample = 0;
  bool level = false;
  bool initial = false;  // the stored initial level, not an edge
  bool last = false;     // no entry follows
  bool operator==(const Transition&) const = default;
};

class TrsIter {
 public:
  explicit TrsIter(TrsSnapshot snapshot) : snap_(std::move(snapshot)) { sync_chunk(); }

  // Inside a chunk both steps decode entries of up to three bytes in place;
  // chunk ends and longer entries take the general path.
  std::optional<Transition> next() {
    if (cur_ && pos_ + 2 < cur_->size()) [[likely]] {
      const uint8_t* p = cur_->begin() + pos_;
      if (!(p[0] & 1)) {
        Transition t{cur_->first_sample + (p[0] >> 2), (p[0] & 2) != 0, chunk_ == 0 && pos_ == 0, false};
        pos_ += 1;
        return t;
      }
      if (!(p[1] & 1)) {
        Transition t{cur_->first_sample + ((p[0] >> 2) | (uint64_t{p[1]} >> 2 << 6)), (p[1] & 2) != 0,
                     chunk_ == 0 && pos_ == 0, false};
        pos_ += 2;
        return t;
      }
      if (pos_ + 3 < cur_->size() && !(p[2] & 1)) {
        Transition t{cur_->first_sample + ((p[0] >> 2) | (uint64_t{p[1]} >> 2 << 6) | (uint64_t{p[2]} >> 2 << 12)),
                     (p[2] & 2) != 0, chunk_ == 0 && pos_ == 0, false};
        pos_ += 3;
        return t;
      }
    }
    return next_slow();
  }
  std::optional<Transition> prev() {
    if (cur_ && pos_ >= 3 && pos_ < cur_->size()) [[likely]] {
      const uint8_t* p = cur_->begin() + pos_;
      // p[-1] ends the entry; a set low bit before it continues the entry.
      if (!(p[-2] & 1)) {
        pos_ -= 1;
        return Transition{cur_->first_sample + (p[-1] >> 2), (p[-1] & 2) != 0, false, false};
      }
      if (!(p[-3] & 1)) {
        pos_ -= 2;
        return Transition{cur_->first_sample + ((p[-2] >> 2) | (uint64_t{p[-1]} >> 2 << 6)), (p[-1] & 2) != 0,
                          false, false};
      }
      if (pos_ >= 4 && !(p[-4] & 1)) {
        pos_ -= 3;
        return Transition{
            cur_->first_sample + ((p[-3] >> 2) | (uint64_t{p[-2]} >> 2 << 6) | (uint64_t{p[-1]} >> 2 << 12)),
            (p[-1] & 2) != 0, false, false};
      }
    }
    return prev_slow();
  }
  // next() without the flags, for readers that walk by the million: the
  // short entries of a chunk are decoded in place up to its last byte.
  bool advance(uint64_t& sample, bool& level) {
    if (cur_) [[likely]] {
      const uint32_t n = cur_->size();
      const uint8_t* p = cur_->begin() + pos_;
      if (pos_ < n && !(p[0] & 1)) [[likely]] {
        sample = cur_->first_sample + (p[0] >> 2);
        level = (p[0] & 2) != 0;
        pos_ += 1;
        return true;
      }
      if (pos_ + 1 < n && (p[0] & 1) && !(p[1] & 1)) {
        sample = cur_->first_sample + ((p[0] >> 2) | (uint64_t{p[1]} >> 2 << 6));
        level = (p[1] & 2) != 0;
        pos_ += 2;
        return true;
      }
    }
    return advance_rest(sample, level);
  }
  // Hands f(sample, level) the entries from here on until f returns false,
  // and the iterator then stands after that entry; false when the entries
  // ended first. The short entries of a chunk are decoded in place.
  template <class F>
  [[gnu::always_inline]] bool walk(F&& f) {
    for (;;) {
      if (cur_) {
        const uint8_t* const bytes = cur_->begin();
        const uint32_t n = cur_->size();
        const uint64_t base = cur_->first_sample;
        uint32_t pos = pos_;
        for (;;) {
          uint64_t off;
          bool lv;
          if (pos + 1 < n) {
            // Two bytes read at once: an entry of one of them, or of both.
            const uint32_t v = bytes[pos] | uint32_t{bytes[pos + 1]} << 8;
            if (!(v & 1)) {
              off = (v >> 2) & 63;
              lv = (v & 2) != 0;
              pos += 1;
            } else if (!(v & 0x100)) {
              off = ((v >> 2) & 63) | (v >> 10 << 6);
              lv = (v & 0x200) != 0;
              pos += 2;
            } else {
              break;
            }
          } else if (pos < n && !(bytes[pos] & 1)) {
            off = bytes[pos] >> 2;
            lv = (bytes[pos] & 2) != 0;
            pos += 1;
          } else {
            break;
          }
          if (!f(base + off, lv)) {
            pos_ = pos;
            return true;
          }
        }
        pos_ = pos;
      }
      auto t = next_slow();  // a chunk end or a longer entry
      if (!t) return false;
      if (!f(t->sample, t->level)) return true;
    }
  }
  // Reads the following entries (the stored initial level skipped) with a
  // sample below `end`, at most `max` of them, into `samples` and `levels`;
  // returns how many. Fewer than `max` means no entry below `end` is left.
  size_t read_edges(uint64_t end, uint64_t* samples, bool* levels, size_t max);
  // After a seek, next yields the first entry at or after `target` and prev
  // the last entry before it.
  void seek(int64_t target);

  const TrsSnapshot& snapshot() const { return snap_; }

 private:
  std::optional<Transition> next_slow();
  bool advance_rest(uint64_t& sample, bool& level);  // longer entries and chunk ends
  std::optional<Transition> prev_slow();
  bool at_end() const;
  void skip_empty_forward();
  // The chunk the position is in, for the fast steps (chunks are shared
  // with every copy of the snapshot, so a copied iterator may keep it).
  void sync_chunk() { cur_ = chunk_ < snap_.chunk_count() ? &snap_.chunk(chunk_) : nullptr; }

  TrsSnapshot snap_;
  size_t chunk_ = 0;
  uint32_t pos_ = 0;
  const TrsChunk* cur_ = nullptr;
};

}  // namespace quarvel
