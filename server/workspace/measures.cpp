/*
 * Collects the edges of one channel between two markers into a Stats, from which value() later
 * derives single figures. needs_of() turns the wanted kinds into flags, and scan() uses them to
 * pick one of eight builds of the chunk loop, so an edge costs only the work asked for. The loop
 * counts a chunk from its index, sums it from its bytes or decodes it entry by entry through
 * on_edge(). Stats carries the last edge and level from chunk to chunk, so chunks must be taken in
 * ascending order; Cursor carries progress and the reason for stopping.
 */
#include "workspace/measures.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <emmintrin.h>

#include "trs/entry.h"

namespace quarvel::measures {
namespace {

// value() compares against these same spellings and needs_of() also goes by their prefixes. A name
// added here alone would pass parse_kinds() but read 0, since value() has no branch for it.
constexpr std::array<std::string_view, 18> kNames = {
    "time_total",   "time_high",     "time_low",    "freq_avg",    "freq_min",     "freq_max",
    "duty_avg",     "duty_min",      "duty_max",    "edges",       "rising_edges", "falling_edges",
    "high_longest", "high_shortest", "high_avg",    "low_longest", "low_shortest", "low_avg"};

// Entries between two questions to go_on. It is a rough step, because a chunk or run of chunks
// that is not decoded adds its entries at once.
constexpr uint64_t kCheckEvery = 65536;

// An infinite period gives infinity for a nonzero width and NaN for a zero one; both end as 0.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// One edge of the window, in the order of the stored entries.
template <bool Levels, bool Pulses, bool Periods>
inline void on_edge(Stats& s, int64_t at, bool rising) {
  if (rising) ++s.rising;
  else ++s.falling;
  if (s.level == 2) [[unlikely]] {
    // The stretch before the first edge is no pulse and not between edges.
    if constexpr (Levels) {
      if (rising) s.low_total += at - s.start;
      else s.high_total += at - s.start;
    }
    // The first edge has no earlier one to measure from, so it only opens the first period.
    s.ref_edge = at;
    s.ref_rising = rising;
    s.mid_pending = true;
  } else {
    const int64_t d = at - s.last_edge;
    if (rising) {
      if constexpr (Levels) {
        s.low_total += d;
        s.low_between += d;
      }
      if constexpr (Pulses) {
        // The time before a rising edge counts as low in the totals even if the edge before it
        // also rose, but only a change of level makes a pulse.
        if (s.level == 0) {
          s.low_longest = std::max(s.low_longest, d);
          // Two edges on one sample make a pulse of width 0: it enters the sum and the count but
          // never becomes the shortest.
          if (d > 0) s.low_shortest = std::min(s.low_shortest, d);
          s.low_sum += d;
          ++s.low_count;
        }
      }
    } else {
      if constexpr (Levels) {
        s.high_total += d;
        s.high_between += d;
      }
      if constexpr (Pulses) {
        if (s.level == 1) {
          s.high_longest = std::max(s.high_longest, d);
          if (d > 0) s.high_shortest = std::min(s.high_shortest, d);
          s.high_sum += d;
          ++s.high_count;
        }
      }
    }
    if constexpr (Periods) {
      // A period takes three edges: the reference, the middle one and the one that closes it.
      // Rising at 10, falling at 14 and rising at 20 give 10 samples and a duty of 4/10. Falling
      // at 10, rising at 14 and falling at 20 also give 10 samples, but the high part is now the
      // second one, so the duty is 6/10.
      if (s.mid_pending) {
        s.mid_edge = at;
        s.mid_pending = false;
      } else {
        const int64_t p = at - s.ref_edge;
        // Three edges on one sample would divide by zero; they count as no period, yet the
        // reference still moves on.
        if (p > 0) {
          const double pd = static_cast<double>(p);
          const double f = 1.0 / (s.period * pd);
          if (!std::isnan(f)) {
            s.freq_sum += f;
            s.freq_min = std::min(s.freq_min, f);
            s.freq_max = std::max(s.freq_max, f);
          }
          const double r = static_cast<double>(s.ref_rising ? s.mid_edge - s.ref_edge : at - s.mid_edge) / pd;
          if (!std::isnan(r)) {
            s.duty_min = std::min(s.duty_min, r);
            s.duty_max = std::max(s.duty_max, r);
          }
          ++s.periods;
        }
        // The closing edge is the reference of the next period, so periods lie end to end and do
        // not overlap.
        s.ref_edge = at;
        s.ref_rising = rising;
        s.mid_pending = true;
      }
    }
  }
  s.last_edge = at;
  s.level = rising ? 1 : 0;
}

// Progress of one scan across its chunks. Both flags stop the loop, but done leaves a valid result
// while cancelled makes scan() return none.
struct Cursor {
  uint64_t read = 0;  // entries read, the initial-level entry included
  uint64_t next_check = kCheckEvery;
  bool done = false;       // an entry after the window was reached
  bool cancelled = false;
};

inline bool checkpoint(Cursor& c, const GoOn& go_on) {
  if (c.read < c.next_check) [[likely]]
    return true;
  // Moves to the next multiple above what was read, so a large jump asks once and not once per
  // step passed: at 200000 entries the next check is at 262144.
  c.next_check = (c.read / kCheckEvery + 1) * kCheckEvery;
  if (go_on && !go_on()) {
    c.cancelled = true;
    return false;
  }
  return true;
}

// Decodes one chunk entry by entry.
template <bool Levels, bool Pulses, bool Periods>
void scan_chunk(const TrsChunk& ch, bool first_chunk, Stats& s, Cursor& cur, const GoOn& go_on) {
  // Each byte holds bit 0 for "another byte follows", bit 1 for the level and six bits of the
  // offset from first_sample, lowest group first. The bytes 0x17 0x0A are a rising entry at offset
  // 5 + 2 * 64 = 133.
  const uint8_t* p = ch.begin();
  const uint8_t* const e = ch.end();
  const uint64_t base = ch.first_sample;
  bool initial = first_chunk;
  while (p < e) {
    const uint8_t b = *p;
    uint64_t off;
    if (p + 1 < e) [[likely]] {
      // One or two bytes without a branch on which; longer entries are rare.
      const uint8_t b1 = p[1];
      const unsigned two = b & 1;
      if (two & b1) [[unlikely]] {
        const DecodedEntry d = decode_entry(p, e);
        if (d.length == 0) return;  // cut off: nothing valid follows
        off = d.offset;
        p += d.length;
      } else {
        // The mask is all ones when a second byte belongs to the entry and 0 otherwise, which
        // drops the bits of a neighbouring entry.
        off = static_cast<uint64_t>(b >> 2) | (static_cast<uint64_t>(b1 >> 2) << 6 & (0 - static_cast<uint64_t>(two)));
        p += 1 + two;
      }
    } else {
      if (b & 1) return;  // cut off
      off = b >> 2;
      p += 1;
    }
    ++cur.read;
    if (initial) [[unlikely]] {
      initial = false;  // the stored initial level is no edge
    } else {
      const auto at = static_cast<int64_t>(base + off);
      // Entries ascend, so the first one past the end finishes the whole scan. Edges exactly on
      // either marker are inside the window.
      if (at > s.end) {
        cur.done = true;
        return;
      }
      if (at >= s.start) on_edge<Levels, Pulses, Periods>(s, at, (b & 2) != 0);
    }
    if (!checkpoint(cur, go_on)) return;
  }
}

// Rising entries of a chunk: the last byte of an entry has bit 0 clear, and
// every byte repeats the level in bit 1.
uint64_t rising_in(const TrsChunk& ch) {
  const uint8_t* p = ch.begin();
  const uint32_t size = ch.size();
  uint32_t n = 0;
  for (uint32_t i = 0; i < size; ++i) n += (p[i] & 3) == 2;
  return n;
}

// High and low time of a whole chunk from sums over its bytes, without
// decoding entry by entry. Holds for chunks whose entries take one or two
// bytes and alternate in level; false (nothing changed) otherwise.
// With `pulse_sums` every entry must also follow one of the other level,
// so that each is a pulse, whose widths are then summed as well.
bool levels_of_chunk(const TrsChunk& ch, Stats& s, bool pulse_sums) {
  const uint8_t* p = ch.begin();
  const uint32_t size = ch.size();
  // A last byte that announces another one belongs to a cut-off entry; such a chunk is left to the
  // decoder.
  if (size < 2 || (p[size - 1] & 1)) return false;
  if (pulse_sums && ((p[0] >> 1) & 1) == s.level) return false;
  // Per byte: its 6 bits, times 64 when it continues the previous byte;
  // summed apart for bytes that continue one and those that do not.
  uint64_t rising_plain = 0, rising_cont = 0, falling_plain = 0, falling_cont = 0, rising = 0;
  uint32_t bad = 0;
  auto one = [&](uint32_t b, uint32_t prev) {
    const uint32_t cont = prev & 1;
    const uint32_t v = b >> 2;
    const uint32_t high = (b >> 1) & 1;
    (cont ? rising_cont : rising_plain) += v * high;
    (cont ? falling_cont : falling_plain) += v * (1 - high);
    rising += (b & 3) == 2;
    bad |= cont & b;                             // a third byte
    bad |= (1 - cont) & ~((prev ^ b) >> 1) & 1;  // two entries of one level
  };
  // The first byte starts an entry and follows none.
  ((p[0] & 2) ? rising_plain : falling_plain) += p[0] >> 2;
  rising += (p[0] & 3) == 2;
  uint32_t i = 1;
  {
    const __m128i zero = _mm_setzero_si128(), k1 = _mm_set1_epi8(1), k2 = _mm_set1_epi8(2), k3 = _mm_set1_epi8(3),
                  k63 = _mm_set1_epi8(0x3F);
    __m128i r0 = zero, r1 = zero, f0 = zero, f1 = zero, ris = zero, worse = zero;
    // Sixteen bytes at a time, each beside the byte before it, which is why i starts at 1. The
    // 16-bit shift drags in bits of the neighbouring byte, and k63 removes them. The sum against
    // zero adds bytes into two 64-bit lanes, so the sums do not overflow a byte.
    for (; i + 16 <= size; i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      const __m128i vals = _mm_and_si128(_mm_srli_epi16(b, 2), k63);
      const __m128i high = _mm_cmpeq_epi8(_mm_and_si128(b, k2), k2);
      const __m128i cont = _mm_cmpeq_epi8(_mm_and_si128(prev, k1), k1);
      const __m128i vh = _mm_and_si128(vals, high), vl = _mm_andnot_si128(high, vals);
      r0 = _mm_add_epi64(r0, _mm_sad_epu8(_mm_andnot_si128(cont, vh), zero));
      r1 = _mm_add_epi64(r1, _mm_sad_epu8(_mm_and_si128(cont, vh), zero));
      f0 = _mm_add_epi64(f0, _mm_sad_epu8(_mm_andnot_si128(cont, vl), zero));
      f1 = _mm_add_epi64(f1, _mm_sad_epu8(_mm_and_si128(cont, vl), zero));
      ris = _mm_add_epi64(ris, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(b, k3), k2), k1), zero));
      worse = _mm_or_si128(worse, _mm_and_si128(cont, _mm_and_si128(b, k1)));
      const __m128i same = _mm_cmpeq_epi8(_mm_and_si128(_mm_xor_si128(prev, b), k2), zero);
      worse = _mm_or_si128(worse, _mm_andnot_si128(cont, same));
    }
    auto lanes = [](__m128i v) {
      return static_cast<uint64_t>(_mm_cvtsi128_si64(v)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    };
    rising_plain += lanes(r0);
    rising_cont += lanes(r1);
    falling_plain += lanes(f0);
    falling_cont += lanes(f1);
    rising += lanes(ris);
    bad |= _mm_movemask_epi8(worse) != 0;
  }
  for (; i < size; ++i) one(p[i], p[i - 1]);
  // A continuing byte carries the upper six bits, hence the factor 64, applied once to the
  // finished sum.
  const uint64_t sum_rising = rising_plain + 64 * rising_cont, sum_falling = falling_plain + 64 * falling_cont;
  if (bad & 1) return false;
  // The last entry: one byte, or two when the byte before it continues.
  const bool two = size >= 2 && (p[size - 2] & 1);
  const uint64_t last_off = two ? (uint64_t{p[size - 2]} >> 2 | (uint64_t{p[size - 1]} >> 2) << 6) : uint64_t{p[size - 1]} >> 2;
  const int64_t base = static_cast<int64_t>(ch.first_sample);
  const uint64_t falling = ch.count - rising;
  const int64_t sr = base * static_cast<int64_t>(rising) + sum_rising;
  const int64_t sf = base * static_cast<int64_t>(falling) + sum_falling;
  const int64_t last = base + static_cast<int64_t>(last_off);
  const bool last_rising = (p[size - 1] & 2) != 0;
  const bool first_rising = (p[0] & 2) != 0;
  // With alternating levels, high time is the sum of the falling positions less that of the rising
  // ones. A closing rising edge is left out, as its stretch is still open, and an opening falling
  // edge ends the stretch begun at last_edge. With last_edge 90 and falling 100, rising 110,
  // falling 130: high is 230 - 110 - 90 = 30 and low is 110 - (230 - 130) = 10.
  const int64_t high = sf - (sr - (last_rising ? last : 0)) - (first_rising ? 0 : s.last_edge);
  const int64_t low = sr - (sf - (last_rising ? 0 : last)) - (first_rising ? s.last_edge : 0);
  s.high_total += high;
  s.high_between += high;
  s.low_total += low;
  s.low_between += low;
  s.rising += rising;
  s.falling += falling;
  if (pulse_sums) {
    s.high_sum += high;
    // A falling edge closes a high pulse and a rising edge a low one, so the edge counts are also
    // the pulse counts.
    s.high_count += falling;
    s.low_sum += low;
    s.low_count += rising;
  }
  s.last_edge = last;
  s.level = last_rising ? 1 : 0;
  return true;
}

template <bool Levels, bool Pulses, bool Periods>
void scan_chunks(const TrsSnapshot& snap, Stats& s, Cursor& cur, const GoOn& go_on, bool split_edges,
                 bool pulse_sums) {
  const size_t n = snap.chunk_count();
  const bool counts_only = !Levels && !Pulses && !Periods;
  // Chunks that end before the window are skipped unread.
  size_t c = s.start <= 0 ? 0 : snap.chunks_ending_below(s.start);
  while (c < n && !cur.done && !cur.cancelled) {
    const TrsChunkIndex& ix = snap.index(c);
    if (static_cast<int64_t>(ix.first_sample) > s.end) break;
    // Chunk 0 never counts as whole: its first entry is the initial level, which would be taken
    // for an edge.
    const bool whole = c > 0 && static_cast<int64_t>(ix.first_sample) >= s.start &&
                       static_cast<int64_t>(ix.last_sample) <= s.end;
    if (counts_only && whole) {
      if (!split_edges) {
        // Edges alone: a run of whole chunks is counted from the index.
        const int64_t past = s.end == INT64_MAX ? s.end : s.end + 1;
        const size_t last = std::max(snap.chunks_ending_below(past), c + 1);
        const uint64_t entries = snap.transitions_before(last) - snap.transitions_before(c);
        s.rising += entries;  // not split: only their sum is asked for
        cur.read += entries;
        c = last;
      } else {
        const TrsChunk& ch = snap.chunk(c);
        const uint64_t r = rising_in(ch);
        s.rising += r;
        s.falling += ch.count - r;
        cur.read += ch.count;
        ++c;
      }
      if (!checkpoint(cur, go_on)) break;
      continue;
    }
    // Periods need the place of every edge, which sums lose. Before the first edge there is no
    // last_edge to measure from, so chunks are decoded until level leaves 2.
    if constexpr (Levels && !Periods) {
      // Totals (and pulse sums) alone: a whole chunk after the first edge is
      // summed, not decoded.
      if ((!Pulses || pulse_sums) && whole && s.level != 2 && levels_of_chunk(snap.chunk(c), s, Pulses)) {
        cur.read += snap.chunk(c).count;
        ++c;
        if (!checkpoint(cur, go_on)) break;
        continue;
      }
    }
    scan_chunk<Levels, Pulses, Periods>(snap.chunk(c), c == 0, s, cur, go_on);
    ++c;
  }
}

}  // namespace

std::span<const std::string_view> kind_names() { return kNames; }

// Unknown names and repeats are dropped silently and the order of first mention stays: edges, foo,
// time_total, edges becomes edges, time_total.
std::vector<std::string> parse_kinds(std::span<const std::string> names) {
  std::vector<std::string> out;
  for (const auto& n : names)
    if (std::find(kNames.begin(), kNames.end(), n) != kNames.end() && std::find(out.begin(), out.end(), n) == out.end())
      out.push_back(n);
  return out;
}

Needs needs_of(std::span<const std::string> kinds) {
  Needs n;
  // Cleared first, so that averages alone can take the summed route; a longest or shortest kind
  // sets it again.
  n.pulse_extremes = false;
  for (const auto& k : kinds) {
    if (k == "time_high" || k == "time_low" || k == "duty_avg") n.levels = true;
    else if (k.starts_with("high_") || k.starts_with("low_")) {
      n.pulses = true;
      if (!k.ends_with("_avg")) n.pulse_extremes = true;
    }
    else if (k.starts_with("freq_") || k == "duty_min" || k == "duty_max") n.periods = true;
    else if (k == "rising_edges" || k == "falling_edges") n.edge_kinds = true;
  }
  return n;
}

// The markers may come in either order. scan() starts from this same state.
Stats empty_stats(int64_t a, int64_t b, double period) {
  Stats s;
  s.start = std::min(a, b);
  s.end = std::max(a, b);
  s.period = period;
  return s;
}

std::optional<Stats> scan(const TrsSnapshot& snap, int64_t a, int64_t b, double period, const GoOn& go_on,
                          Needs needs) {
  Stats s = empty_stats(a, b, period);
  Cursor cur;
  // Pulse averages alone come from the sums the totals make as well.
  const bool sums = needs.pulses && !needs.pulse_extremes;
  // One bit per template flag. high_avg alone gives 6, since pulse sums need the level totals too;
  // high_longest alone gives 2 and is decoded; edges alone gives 0 and can be counted from the
  // index.
  const int key = (needs.levels || sums ? 4 : 0) | (needs.pulses ? 2 : 0) | (needs.periods ? 1 : 0);
  const bool split = needs.edge_kinds;
  switch (key) {
    case 0: scan_chunks<false, false, false>(snap, s, cur, go_on, split, sums); break;
    case 1: scan_chunks<false, false, true>(snap, s, cur, go_on, split, sums); break;
    case 2: scan_chunks<false, true, false>(snap, s, cur, go_on, split, sums); break;
    case 3: scan_chunks<false, true, true>(snap, s, cur, go_on, split, sums); break;
    case 4: scan_chunks<true, false, false>(snap, s, cur, go_on, split, sums); break;
    case 5: scan_chunks<true, false, true>(snap, s, cur, go_on, split, sums); break;
    case 6: scan_chunks<true, true, false>(snap, s, cur, go_on, split, sums); break;
    default: scan_chunks<true, true, true>(snap, s, cur, go_on, split, sums); break;
  }
  if (cur.cancelled) return std::nullopt;
  // The stretch after the last edge joins the totals but not the between sums. In a window from 0
  // to 30 with rising 10, falling 14, rising 20, high is 4 + 10 = 14 and low is 10 + 6 = 16.
  // Without an edge neither total grows.
  if (s.level == 1) s.high_total += s.end - s.last_edge;
  else if (s.level == 0) s.low_total += s.end - s.last_edge;
  return s;
}

// An unknown kind reads 0, as do averages and extremes without a period or pulse. freq_avg is the
// mean of the single frequencies: 1 Hz and 0.5 Hz give 0.75 Hz, whatever their lengths.
double value(const Stats& s, std::string_view kind) {
  const double t = s.period;
  auto f = [](auto v) { return static_cast<double>(v); };
  double v = 0;
  if (kind == "time_total") v = f(s.end - s.start) * t;
  else if (kind == "time_high") v = f(s.high_total) * t;
  else if (kind == "time_low") v = f(s.low_total) * t;
  else if (kind == "freq_avg") v = s.periods ? s.freq_sum / f(s.periods) : 0;
  else if (kind == "freq_min") v = s.periods ? s.freq_min : 0;
  else if (kind == "freq_max") v = s.periods ? s.freq_max : 0;
  else if (kind == "duty_avg") {
    // Only time between the first and last edge counts, so the markers' distance from the edges
    // does not shift the duty.
    const int64_t both = s.high_between + s.low_between;
    v = both ? f(s.high_between) / f(both) : 0;
  } else if (kind == "duty_min") v = s.periods ? s.duty_min : 0;
  else if (kind == "duty_max") v = s.periods ? s.duty_max : 0;
  else if (kind == "edges") v = f(s.rising + s.falling);
  else if (kind == "rising_edges") v = f(s.rising);
  else if (kind == "falling_edges") v = f(s.falling);
  else if (kind == "high_longest") v = s.high_count ? f(s.high_longest) * t : 0;
  else if (kind == "high_shortest") v = s.high_count ? f(s.high_shortest) * t : 0;
  else if (kind == "high_avg") v = s.high_count ? t * f(s.high_sum) / f(s.high_count) : 0;
  else if (kind == "low_longest") v = s.low_count ? f(s.low_longest) * t : 0;
  else if (kind == "low_shortest") v = s.low_count ? f(s.low_shortest) * t : 0;
  else if (kind == "low_avg") v = s.low_count ? t * f(s.low_sum) / f(s.low_count) : 0;
  return finite_or_zero(v);
}

}  // namespace quarvel::measures
