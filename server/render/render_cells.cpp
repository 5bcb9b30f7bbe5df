#include "render/render_cells.h"

#include <algorithm>
#include <cmath>

#include "core/panic.h"
#include "trs/entry.h"

namespace quarvel::render {
namespace {

// Walks a snapshot's entries forward only, keeping E: the number of entries
// (the initial one included) whose sample lies below the last boundary.
class Cursor {
 public:
  Cursor(const TrsSnapshot& s, double spp) : snap_(s), n_(s.chunk_count()), spp_(spp) {}

  // Places the cursor at boundary s0: E counts the entries below it.
  void start(double s0) {
    chunk_ = snap_.chunks_ending_below(s0);
    e_ = snap_.transitions_before(chunk_);
    pos_ = 0;
    pending_ = false;
    while (chunk_ < n_) {
      if (!load_entry()) continue;
      if (static_cast<double>(pending_sample_) >= s0) return;
      consume();
    }
  }

  // Moves the boundary to s1; `first_pos` receives the sample of the first
  // counted entry other than the store's initial one, when still unknown.
  void advance(double s1, std::optional<uint64_t>& first_pos) {
    while (chunk_ < n_) {
      const auto& idx = snap_.index(chunk_);
      const uint64_t next_ft = snap_.transitions_before(chunk_ + 1);
      if (estimating_) {
        if (s1 <= static_cast<double>(idx.last_sample)) {
          double span = static_cast<double>(std::max<uint64_t>(idx.last_sample - idx.first_sample, 1));
          double f = std::clamp((s1 - static_cast<double>(idx.first_sample)) / span, 0.0, 1.0);
          auto est = idx.first_transition + static_cast<uint64_t>(f * static_cast<double>(next_ft - idx.first_transition));
          raise_to(est, idx.first_sample, first_pos);
          return;
        }
        raise_to(next_ft, idx.first_sample, first_pos);
        estimating_ = false;
        next_chunk();
        continue;
      }
      if (pos_ == 0 && e_ > 0) {
        if (static_cast<double>(idx.last_sample) < s1) {
          // Whole chunks inside the column count from the index alone; find
          // the first one that reaches past the column instead of stepping.
          const size_t j = first_chunk_reaching(s1);
          raise_to(snap_.transitions_before(j), idx.first_sample, first_pos);
          move_to_chunk(j);
          continue;
        }
        if (static_cast<double>(idx.last_sample - idx.first_sample) < spp_) {  // narrower than a column
          estimating_ = true;
          continue;
        }
      }
      if (pending_) {
        if (static_cast<double>(pending_sample_) >= s1) return;
        if (!first_pos && !pending_initial_) first_pos = pending_sample_;
        consume();
      }
      if (walk_chunk(s1, first_pos)) return;
    }
  }

  uint64_t entries_below() const { return e_; }

  // The first chunk after the current one whose last sample is at or past
  // s, by exponential then binary search (n_ when none).
  size_t first_chunk_reaching(double s) const {
    size_t lo = chunk_ + 1, step = 1, hi = lo;
    while (hi < n_ && static_cast<double>(snap_.index(hi).last_sample) < s) {
      lo = hi + 1;
      hi = chunk_ + 1 + step;
      step *= 2;
    }
    hi = std::min(hi, n_);
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (static_cast<double>(snap_.index(mid).last_sample) < s) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

 private:
  // Counts the current chunk's entries from the cursor on while they lie
  // below s1, in one tight loop: true when it stopped at one at or past s1
  // (left pending), false when the chunk ran out (the cursor moved on).
  bool walk_chunk(double s1, std::optional<uint64_t>& first_pos) {
    const TrsChunk& c = snap_.chunk(chunk_);
    const uint8_t* const begin = c.begin();
    const uint8_t* const end = c.end();
    const uint64_t base = c.first_sample;
    const uint8_t* p = begin + pos_;
    uint64_t e = e_;
    // Below 2^53 a sample lies at or past s1 exactly when it reaches
    // ceil(s1), so the loop compares integers; above, it compares doubles.
    const bool exact = s1 < 0x1p53;
    const uint64_t lim = !exact || !(s1 > 0) ? 0 : static_cast<uint64_t>(std::ceil(s1));
    auto reached = [&](uint64_t sample) { return exact ? sample >= lim : static_cast<double>(sample) >= s1; };
    while (p < end) {
      DecodedEntry d = decode_fast(p, end);
      if (d.length == 0) break;  // cannot happen for checked chunks; never read past them
      const uint64_t sample = base + d.offset;
      if (reached(sample)) return stop_at(d, sample, p, begin, e);
      if (!first_pos && !(chunk_ == 0 && p == begin)) first_pos = sample;
      ++e;
      p += d.length;
      if (first_pos) break;
    }
    // The column's first position is known: only counting is left.
    if (exact) {
      while (p < end) {
        DecodedEntry d = decode_fast(p, end);
        if (d.length == 0) break;
        const uint64_t sample = base + d.offset;
        if (sample >= lim) return stop_at(d, sample, p, begin, e);
        ++e;
        p += d.length;
      }
    } else {
      while (p < end) {
        DecodedEntry d = decode_fast(p, end);
        if (d.length == 0) break;
        const uint64_t sample = base + d.offset;
        if (static_cast<double>(sample) >= s1) return stop_at(d, sample, p, begin, e);
        ++e;
        p += d.length;
      }
    }
    e_ = e;
    next_chunk();
    return false;
  }

  bool stop_at(const DecodedEntry& d, uint64_t sample, const uint8_t* p, const uint8_t* begin, uint64_t e) {
    e_ = e;
    pos_ = static_cast<uint32_t>(p - begin);
    pending_ = true;
    pending_sample_ = sample;
    pending_len_ = d.length;
    pending_initial_ = chunk_ == 0 && p == begin;
    return true;
  }

  // Entries of one or two bytes make up nearly all of a chunk.
  static DecodedEntry decode_fast(const uint8_t* p, const uint8_t* end) {
    const uint8_t b0 = *p;
    if (!(b0 & 1)) [[likely]]
      return {static_cast<uint64_t>(b0 >> 2), (b0 & 2) != 0, 1};
    if (p + 1 < end && !(p[1] & 1))
      return {static_cast<uint64_t>(b0 >> 2) | static_cast<uint64_t>(p[1] >> 2) << 6, (p[1] & 2) != 0, 2};
    return decode_entry(p, end);
  }

  // Decodes the entry at the cursor into the pending slot; false when the
  // chunk is exhausted (the cursor then moved on to the next chunk).
  bool load_entry() {
    if (pending_) return true;
    const TrsChunk& c = snap_.chunk(chunk_);
    if (pos_ >= c.size()) {
      next_chunk();
      return false;
    }
    auto d = decode_entry(c.begin() + pos_, c.end());
    if (d.length == 0) {  // cannot happen for checked chunks; never read past them
      next_chunk();
      return false;
    }
    pending_ = true;
    pending_sample_ = c.first_sample + d.offset;
    pending_len_ = d.length;
    pending_initial_ = chunk_ == 0 && pos_ == 0;
    return true;
  }
  void consume() {
    ++e_;
    pos_ += pending_len_;
    pending_ = false;
  }
  void next_chunk() { move_to_chunk(chunk_ + 1); }
  void move_to_chunk(size_t c) {
    chunk_ = c;
    pos_ = 0;
    pending_ = false;
    if (chunk_ >= n_) e_ = snap_.transitions;
  }
  void raise_to(uint64_t e, uint64_t chunk_first, std::optional<uint64_t>& first_pos) {
    if (e > e_) {
      if (!first_pos) first_pos = chunk_first;
      e_ = e;
    }
  }

  const TrsSnapshot& snap_;
  const size_t n_;
  const double spp_;
  size_t chunk_ = 0;
  uint32_t pos_ = 0;
  uint64_t e_ = 0;
  bool estimating_ = false;
  bool pending_ = false;
  bool pending_initial_ = false;
  uint32_t pending_len_ = 0;
  uint64_t pending_sample_ = 0;
};

// std::round (half away from zero) clamped to 0 .. 255, without the
// library call: below 256 the truncation and its remainder are exact.
uint8_t position_byte(double p) {
  if (!(p > 0)) return 0;
  if (p >= 255.0) return 255;
  auto t = static_cast<uint32_t>(p);
  if (p - static_cast<double>(t) >= 0.5) ++t;
  return static_cast<uint8_t>(t);
}

bool parity_level(bool initial, uint64_t idx) { return (idx & 1) ? !initial : initial; }

}  // namespace

void render_cells(const TrsSnapshot& snap, double first, double spp, uint32_t col_begin, uint32_t col_end,
                  int64_t data_end, std::span<uint8_t> out) {
  if (!std::isfinite(first) || !std::isfinite(spp) || spp <= 0) return;  // nothing sensible to draw
  const bool l0 = snap.initial_level();
  const double end = static_cast<double>(data_end);
  Cursor cur(snap, spp);
  bool started = false;
  for (uint32_t x = col_begin; x < col_end; ++x) {
    const double s0 = first + static_cast<double>(x) * spp;
    const double s1 = s0 + spp;
    if (s1 <= 0) continue;
    if (s0 >= end) break;
    if (!started) {
      cur.start(s0);
      started = true;
    }
    const uint64_t e0 = cur.entries_below();
    std::optional<uint64_t> pos;
    cur.advance(s1, pos);
    const uint64_t e1 = cur.entries_below();
    const uint64_t idx0 = e0 ? e0 - 1 : 0;
    const uint64_t idx1 = e1 ? e1 - 1 : 0;
    const uint64_t count = idx1 - idx0;
    uint8_t* cell = out.data() + static_cast<size_t>(x) * CELL_BYTES;
    cell[0] = static_cast<uint8_t>(cell_flag::has_data | (count >= 2 ? cell_flag::several : 0) |
                                   (parity_level(l0, idx0) ? cell_flag::start_high : 0) |
                                   (parity_level(l0, idx1) ? cell_flag::end_high : 0));
    cell[1] = static_cast<uint8_t>(std::min<uint64_t>(count, 255));
    cell[2] = 0;
    if (count > 0 && pos) {
      cell[2] = position_byte((static_cast<double>(*pos) - s0) / spp * 255.0);
    }
    cell[3] = 0;
  }
}

void render_looped(const TrsSnapshot& snap, double first, double spp, uint32_t width, int64_t period,
                   int64_t replay_until, std::span<uint8_t> out) {
  render_cells(snap, first, spp, 0, width, period, out);
  if (period >= replay_until || period < 1) return;
  if (!std::isfinite(first) || !std::isfinite(spp) || spp <= 0) return;
  const double P = static_cast<double>(period);
  const double R = static_cast<double>(replay_until);
  auto column = [&](double sample) {
    return static_cast<uint32_t>(std::clamp(std::ceil((sample - first) / spp), 0.0, static_cast<double>(width)));
  };
  const uint32_t l = column(P);
  const uint32_t n = column(R);
  // Nothing replayed in view. Past this point first < R, so every copy
  // number below lies in 1 .. (R - 1) / P.
  if (l >= n) return;
  if (spp > P) {
    uint8_t c0 = 0, c1 = 0;
    if (snap.transitions >= 2) {
      c0 = cell_flag::has_data | cell_flag::several;
      double per = std::round(spp * static_cast<double>(snap.transitions - 1) / P);
      c1 = static_cast<uint8_t>(std::clamp(per, 2.0, 255.0));
    } else {
      c0 = snap.initial_level() ? 13 : 1;
    }
    for (uint32_t x = l; x < n; ++x) {
      uint8_t* cell = out.data() + static_cast<size_t>(x) * CELL_BYTES;
      cell[0] = c0;
      cell[1] = c1;
      cell[2] = 0;
      cell[3] = 0;
    }
  } else {
    // Start at the copy that holds the left edge: earlier copies cover no
    // column. The copy number is bounded in double before the cast.
    const int64_t k_last = (replay_until - 1) / period;
    const double k0 = std::floor(first / P) - 1;
    const int64_t k_first = k0 <= 1 ? 1 : k0 >= static_cast<double>(k_last) ? k_last : static_cast<int64_t>(k0);
    for (int64_t k = k_first; k <= k_last; ++k) {
      const double B = static_cast<double>(k) * P;
      if (B >= R) break;
      const uint32_t g = column(B);
      if (g >= width) break;
      const uint32_t h = column(std::min(R, B + P));
      if (g < h) render_cells(snap, first - B, spp, g, h, period, out);
    }
  }
  for (uint32_t x = l; x < n; ++x) {
    uint8_t* cell = out.data() + static_cast<size_t>(x) * CELL_BYTES;
    if (cell[0] & cell_flag::has_data) cell[0] |= cell_flag::replayed;
  }
}

void render_channel(std::span<uint8_t> out, const std::optional<TrsSnapshot>& snap, const RenderSettings& s) {
  if (out.size() < static_cast<size_t>(s.width) * CELL_BYTES)
    panic("assertion failed: out.len() >= width * CELL_BYTES");
  if (!snap) return;
  if (s.replay_until && s.generator)
    render_looped(*snap, s.first, s.spp, s.width, s.data_end, *s.replay_until, out);
  else
    render_cells(*snap, s.first, s.spp, 0, s.width, s.data_end, out);
}

}  // namespace quarvel::render
