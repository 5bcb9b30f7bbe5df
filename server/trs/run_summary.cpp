#include "trs/run_summary.h"

#include <algorithm>
#include <array>

#include <immintrin.h>

#include "trs/alternating_edges.h"
#include "trs/entry.h"

namespace quarvel {

namespace {

constexpr uint128 inverse_of(uint64_t length) {
  if (length <= 1) return uint128{1} << 64;
  // 2^64 = q * length + r + 1
  const uint64_t q = UINT64_MAX / length, r = UINT64_MAX - q * length;
  return q + (2 * (uint128{r} + 1) >= length ? 1 : 0);
}

constexpr auto kSmallInverses = [] {
  std::array<uint128, RunSummariser::kSmallLengths> t{};
  for (uint64_t n = 1; n < t.size(); ++n) t[n] = inverse_of(n);
  return t;
}();

inline void pulse(RunPulses& p, int64_t d) {
  p.longest = std::max(p.longest, d);
  if (d > 0) p.shortest = std::min(p.shortest, d);
  p.sum += d;
  ++p.count;
}

// One period longer than 0 of the general path.
inline void period(RunPeriods& p, uint64_t (&small)[RunSummariser::kSmallLengths], uint64_t length, uint64_t high) {
  const auto len = static_cast<int64_t>(length);
  ++p.count;
  p.shortest = std::min(p.shortest, len);
  p.longest = std::max(p.longest, len);
  const double r = static_cast<double>(static_cast<int64_t>(high)) / static_cast<double>(len);
  if (r < p.duty_min) p.duty_min = r;
  if (r > p.duty_max) p.duty_max = r;
  if (length < RunSummariser::kSmallLengths) ++small[length];
  else p.inverse_sum += inverse_of(length);
}

// The entry at `p`, for the few read one at a time; false at the end or on
// a cut-off entry.
inline bool next_entry(const uint8_t*& p, const uint8_t* end, uint64_t& off, bool& level) {
  const DecodedEntry d = decode_entry(p, end);
  if (d.length == 0) return false;
  off = d.offset;
  level = d.level;
  p += d.length;
  return true;
}

// A level bit (bit 1 of every byte of an entry) as 0 or 2.
constexpr uint8_t kLevelBit = 2;

// Decodes the entries of a byte range that ends where an entry ends, one
// or two bytes each without a branch on which, into samples and level bits.
struct Stream {
  const uint8_t* p;
  const uint8_t* last;  // the range's last byte, read on its own
  uint64_t* at;
  uint8_t* levels;
  size_t n = 0;
  uint8_t prev = 0, alt = kLevelBit;  // the level bit before; cleared on two equal levels
  bool failed = false;                // a malformed entry: nothing from it on counts

  Stream(const uint8_t* from, const uint8_t* to, uint64_t* at, uint8_t* levels)
      : p(from), last(to - 1), at(at), levels(levels) {}
  bool more() const { return p < last; }
  [[gnu::always_inline]] void put(uint64_t sample, uint8_t lv) {
    at[n] = sample;
    levels[n] = lv;
    alt &= lv ^ prev;
    prev = lv;
    ++n;
  }
  // One entry while two bytes or more are left.
  [[gnu::always_inline]] void step(uint64_t base) {
    const uint8_t b = p[0], b1 = p[1];
    const unsigned two = b & 1;
    uint64_t off;
    if (two & b1) [[unlikely]] {
      const DecodedEntry d = decode_entry(p, last + 1);
      if (d.length == 0) {
        failed = true;
        last = p;
        return;
      }
      off = d.offset;
      p += d.length;
    } else {
      off = static_cast<uint64_t>(b >> 2) | (static_cast<uint64_t>(b1 >> 2) << 6 & (0 - static_cast<uint64_t>(two)));
      p += 1 + two;
    }
    put(base + off, b & kLevelBit);
  }
  // Eight two-byte entries at once when the next 16 bytes hold just them
  // (the common case of a change every few samples), else one entry.
  [[gnu::always_inline]] void group(uint64_t base) {
    if (last + 1 - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Bit 0 of each byte: set in the first byte of each entry, clear in its second.
      const int more = _mm_movemask_epi8(_mm_slli_epi16(v, 7));
      if (more == 0x5555) [[likely]] {
        // Each 16-bit lane is one entry: its two 6-bit groups, low first.
        const __m128i off = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 2), _mm_set1_epi16(0x3F)),
                                         _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi16(0xFC0)));
        const __m128i zero = _mm_setzero_si128(), b64 = _mm_set1_epi64x(static_cast<int64_t>(base));
        const __m128i lo = _mm_unpacklo_epi16(off, zero), hi = _mm_unpackhi_epi16(off, zero);
        auto* out = reinterpret_cast<__m128i*>(at + n);
        _mm_storeu_si128(out, _mm_add_epi64(_mm_unpacklo_epi32(lo, zero), b64));
        _mm_storeu_si128(out + 1, _mm_add_epi64(_mm_unpackhi_epi32(lo, zero), b64));
        _mm_storeu_si128(out + 2, _mm_add_epi64(_mm_unpacklo_epi32(hi, zero), b64));
        _mm_storeu_si128(out + 3, _mm_add_epi64(_mm_unpackhi_epi32(hi, zero), b64));
        // Levels from each entry's first byte, as one entry at a time reads them.
        const __m128i lv = _mm_and_si128(v, _mm_set1_epi16(kLevelBit));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + n), _mm_packus_epi16(lv, lv));
        // Bit 1 of each byte: levels alternate when the entries' pairs of
        // bits do, starting from the other level than the one before.
        const int high = _mm_movemask_epi8(_mm_slli_epi16(v, 6));
        const bool alternates = (high == 0x3333 && prev == 0) || (high == 0xCCCC && prev == kLevelBit);
        alt &= alternates ? kLevelBit : 0;
        prev = (high & 0x4000) ? kLevelBit : 0;
        n += 8;
        p += 16;
        return;
      }
    }
    step(base);
  }
  // Sixteen two-byte entries at once when the next 32 bytes hold just them,
  // else as `group`.
  [[gnu::always_inline, gnu::target("avx2")]] void group16(uint64_t base) {
    if (last + 1 - p >= 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const auto more = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(v, 7)));
      if (more == 0x55555555u) [[likely]] {
        const __m256i off = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(v, 2), _mm256_set1_epi16(0x3F)),
                                            _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi16(0xFC0)));
        const __m256i b64 = _mm256_set1_epi64x(static_cast<int64_t>(base));
        const __m128i lo = _mm256_castsi256_si128(off), hi = _mm256_extracti128_si256(off, 1);
        auto* out = reinterpret_cast<__m256i*>(at + n);
        _mm256_storeu_si256(out, _mm256_add_epi64(_mm256_cvtepu16_epi64(lo), b64));
        _mm256_storeu_si256(out + 1, _mm256_add_epi64(_mm256_cvtepu16_epi64(_mm_srli_si128(lo, 8)), b64));
        _mm256_storeu_si256(out + 2, _mm256_add_epi64(_mm256_cvtepu16_epi64(hi), b64));
        _mm256_storeu_si256(out + 3, _mm256_add_epi64(_mm256_cvtepu16_epi64(_mm_srli_si128(hi, 8)), b64));
        const __m256i lv = _mm256_and_si256(v, _mm256_set1_epi16(kLevelBit));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + n),
                         _mm_packus_epi16(_mm256_castsi256_si128(lv), _mm256_extracti128_si256(lv, 1)));
        const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(v, 6)));
        const bool alternates = (high == 0x33333333u && prev == 0) || (high == 0xCCCCCCCCu && prev == kLevelBit);
        alt &= alternates ? kLevelBit : 0;
        prev = (high & 0x40000000u) ? kLevelBit : 0;
        n += 16;
        p += 32;
        return;
      }
    }
    group(base);
  }
  void finish(uint64_t base) {
    while (more()) group(base);
    if (!failed && p == last) {  // a one-byte entry, as the range ends with an entry
      put(base + (*p >> 2), *p & kLevelBit);
      ++p;
    }
  }
};

// Where the entries from `p` that fit in `limit` bytes end; `p` when none does.
inline const uint8_t* entries_end(const uint8_t* p, const uint8_t* end, size_t limit) {
  const uint8_t* q = end - p > static_cast<ptrdiff_t>(limit) ? p + limit : end;
  while (q > p && (q[-1] & 1)) --q;
  return q;
}

// The halves of [p, q): the second starts at the returned entry.
inline const uint8_t* middle(const uint8_t* p, const uint8_t* q) {
  const uint8_t* mid = entries_end(p, q, static_cast<size_t>(q - p) / 2);
  return mid == p ? q : mid;
}

// Every byte of an entry holds its level: the second half checks its own
// edges from its first, and that one against the first half's last.
[[gnu::always_inline]] inline void prime(Stream& a, Stream& b, const uint8_t* mid, const uint8_t* q, uint8_t level) {
  a.prev = level;
  if (mid < q) b.prev = (*mid & kLevelBit) ^ kLevelBit;
}

// Ends both halves and puts the second after the first.
[[gnu::always_inline]] inline bool join(Stream& a, Stream& b, uint64_t base, uint64_t* at, uint8_t* levels,
                                        const uint64_t* at_b, const uint8_t* levels_b, size_t& n, uint8_t& level,
                                        bool& alternating) {
  a.finish(base);
  b.finish(base);
  n = a.n;
  alternating = a.alt != 0;
  level = a.prev;
  if (a.failed) return false;
  if (b.n > 0) {
    std::copy_n(at_b, b.n, at + n);
    std::copy_n(levels_b, b.n, levels + n);
    alternating = alternating && b.alt != 0 && levels_b[0] != level;
    n += b.n;
    level = b.prev;
  }
  return !b.failed;
}

// The entries of [p, q), at most kBlock bytes that end where an entry
// ends, decoded as two halves side by side so that neither waits on the
// other's loads. `level`: the level bit of the edge before (updated);
// `alternating`: no two neighbouring edges share a level. False on a
// malformed entry, after which nothing counts.
bool decode_range(const uint8_t* p, const uint8_t* q, uint64_t base, uint64_t* at, uint8_t* levels, size_t& n,
                  uint8_t& level, bool& alternating) {
  const uint8_t* mid = middle(p, q);
  uint64_t at_b[RunSummariser::kBlock];
  uint8_t levels_b[RunSummariser::kBlock];
  Stream a(p, mid, at, levels), b(mid, q, at_b, levels_b);
  prime(a, b, mid, q, level);
  while (a.more() && b.more()) {
    a.group(base);
    b.group(base);
  }
  return join(a, b, base, at, levels, at_b, levels_b, n, level, alternating);
}

// The same, sixteen two-byte entries at a time.
[[gnu::target("avx2")]] bool decode_range_avx2(const uint8_t* p, const uint8_t* q, uint64_t base, uint64_t* at,
                                                uint8_t* levels, size_t& n, uint8_t& level, bool& alternating) {
  const uint8_t* mid = middle(p, q);
  uint64_t at_b[RunSummariser::kBlock];
  uint8_t levels_b[RunSummariser::kBlock];
  Stream a(p, mid, at, levels), b(mid, q, at_b, levels_b);
  prime(a, b, mid, q, level);
  while (a.more() && b.more()) {
    a.group16(base);
    b.group16(base);
  }
  return join(a, b, base, at, levels, at_b, levels_b, n, level, alternating);
}

// Every other edge of a stretch of alternating edges, all of one kind:
// `at[j]` closes the period from `at[j - 2]` and the pulse from `at[j - 1]`.
// `HighFirst`: the period's first half is high (its edges are rising).
// Only the between sum without `Pulses`; periods only with `Periods`.
template <bool HighFirst, bool Pulses, bool Periods>
void one_kind(const uint64_t* at, size_t j, size_t end, RunPulses& pulses, int64_t& between, RunPeriods& per,
              uint64_t (&small)[RunSummariser::kSmallLengths]) {
  int64_t sum = 0, longest = pulses.longest, longest_period = per.longest;
  // Shortest of those above 0: one less, unsigned, takes 0 past every other.
  uint64_t shortest_less = UINT64_MAX, shortest_period_less = UINT64_MAX;
  const uint64_t count = (end - j + 1) / 2;
  double duty_min = per.duty_min, duty_max = per.duty_max;
  uint128 inverse_sum = 0;
  uint64_t a = at[j - 2];
  for (; j < end; j += 2) {
    const uint64_t m = at[j - 1], z = at[j];
    const uint64_t d = z - m;
    sum += static_cast<int64_t>(d);
    if constexpr (Pulses) {
      longest = std::max(longest, static_cast<int64_t>(d));
      shortest_less = std::min(shortest_less, d - 1);
    }
    if constexpr (Periods) {
      const uint64_t length = z - a, first_half = m - a;
      a = z;
      shortest_period_less = std::min(shortest_period_less, length - 1);
      longest_period = std::max(longest_period, static_cast<int64_t>(length));
      // Those of length 0 are counted too, and taken off the periods at the end.
      if (length < RunSummariser::kSmallLengths) [[likely]]
        ++small[length];
      else
        inverse_sum += inverse_of(length);
      // The ratio is worked out only where it may be a new extreme: for
      // integers below 2^53, high / length < duty_min implies high <= the
      // rounded duty_min * length (and likewise for the largest). A length of
      // 0 gives NaN, which no comparison lets in.
      const double high = static_cast<double>(static_cast<int64_t>(HighFirst ? first_half : d));
      const double len = static_cast<double>(static_cast<int64_t>(length));
      if (high <= duty_min * len) [[unlikely]] {
        const double r = high / len;
        if (r < duty_min) duty_min = r;
      }
      if (high >= duty_max * len) [[unlikely]] {
        const double r = high / len;
        if (r > duty_max) duty_max = r;
      }
    }
  }
  between += sum;
  if constexpr (Pulses) {
    pulses.sum += sum;
    pulses.count += count;
    pulses.longest = longest;
    if (shortest_less != UINT64_MAX)
      pulses.shortest = std::min(pulses.shortest, static_cast<int64_t>(shortest_less + 1));
  }
  if constexpr (Periods) {
    per.count += count;
    if (shortest_period_less != UINT64_MAX)
      per.shortest = std::min(per.shortest, static_cast<int64_t>(shortest_period_less + 1));
    per.longest = longest_period;
    per.inverse_sum += inverse_sum;
    per.duty_min = duty_min;
    per.duty_max = duty_max;
  }
}

// The between sums of a stretch of alternating edges as `one_kind` gives
// them without pulses. Each stretch ends at an edge and starts at the one
// before, so the sums are those of the edges of each parity, less those of
// the other (in the wrapping arithmetic the edge-by-edge sums have): lane k
// adds the edges at positions 2 + k, 4 + k, ... Each edge is read once, in
// the lanes its decoding stored it in. Returns the first position not taken.
size_t between_sums(const uint64_t* at, size_t end, int64_t& even, int64_t& odd) {
  __m128i s0 = _mm_setzero_si128(), s1 = s0;
  size_t j = 2;
  for (; j + 4 <= end; j += 4) {
    const auto* z = reinterpret_cast<const __m128i*>(at + j);
    s0 = _mm_add_epi64(s0, _mm_loadu_si128(z));
    s1 = _mm_add_epi64(s1, _mm_loadu_si128(z + 1));
  }
  if (j == 2) return j;
  const __m128i s = _mm_add_epi64(s0, s1);
  const auto e = static_cast<uint64_t>(_mm_cvtsi128_si64(s));
  const auto o = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
  // Even positions 2 .. j - 2 close stretches from 1 .. j - 3; odd ones
  // 3 .. j - 1 from 2 .. j - 2.
  even += static_cast<int64_t>(e - (at[1] + o - at[j - 1]));
  odd += static_cast<int64_t>(o - e);
  return j;
}

}  // namespace

uint128 inverse_length(uint64_t length) { return inverse_of(length); }

bool RunSummariser::vector_available() { return avx2_available(); }

RunSummariser::RunSummariser(RunFields fields, bool vector) : fields_(fields), vector_(vector) {
  if (fields_ != RunFields::all) return;
  std::fill_n(&small_[0][0], 2 * kSmallLengths, 0);
  std::fill_n(&small_copy_[0][0], 2 * kSmallLengths, 0);
}

void RunSummariser::add_edges(uint64_t* at, const uint8_t* levels, size_t n, bool alternating) {
  switch (fields_) {
    case RunFields::all: add_edges_as<true, true>(at, levels, n, alternating); break;
    case RunFields::no_periods: add_edges_as<true, false>(at, levels, n, alternating); break;
    case RunFields::levels: add_edges_as<false, false>(at, levels, n, alternating); break;
  }
}

// `at[0]` and `at[1]` take the last two edges before; the n edges follow
// from `at[2]`.
template <bool Pulses, bool Periods>
void RunSummariser::add_edges_as(uint64_t* at, const uint8_t* levels, size_t n, bool alternating) {
  at[0] = s_.last[0].sample;
  at[1] = s_.last[1].sample;
  // The first period opens at the older of the two edges before: its level
  // must alternate too.
  if (alternating && s_.last[0].rising != s_.last[1].rising) [[likely]] {
    // Edges of one parity are all of one kind, every stretch is a pulse, and
    // a period's high half is known by its kind.
    size_t from = 2;  // the edges before are taken
    if constexpr (Pulses) {
      if (vector_ && n >= 8) {
        KindTotals kinds[2];
        for (size_t k = 0; k < 2; ++k) {
          const bool up = levels[k] != 0;
          const unsigned parity = static_cast<unsigned>((s_.edges + k) & 1);
          kinds[k] = {up ? &s_.low : &s_.high, up ? &s_.low_between : &s_.high_between, &s_.periods[parity],
                      {small_[parity], small_copy_[parity]}, up};
        }
        from = alternating_avx2(at, n + 2, kinds, Periods);
      }
    } else if (vector_) {
      const bool up = levels[0] != 0;
      from = between_sums(at, n + 2, up ? s_.low_between : s_.high_between, up ? s_.high_between : s_.low_between);
    }
    for (size_t first = 2; first < 4 && first < n + 2; ++first)
      if (levels[first - 2]) s_.rising += (n + 3 - first) / 2;
    for (size_t first = from; first < from + 2 && first < n + 2; ++first) {
      const unsigned parity = static_cast<unsigned>((s_.edges + first - 2) & 1);
      if (levels[first - 2]) {
        one_kind<true, Pulses, Periods>(at, first, n + 2, s_.low, s_.low_between, s_.periods[parity],
                                        small_[parity]);
      } else {
        one_kind<false, Pulses, Periods>(at, first, n + 2, s_.high, s_.high_between, s_.periods[parity],
                                         small_[parity]);
      }
    }
  } else {
    uint64_t x1 = at[1], x2 = at[0];
    bool l1 = s_.last[1].rising, l2 = s_.last[0].rising;
    uint64_t edges = s_.edges;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t x = at[i + 2];
      const bool up = levels[i] != 0;
      const auto stretch = static_cast<int64_t>(x - x1);
      if (up) {
        ++s_.rising;
        s_.low_between += stretch;
        if (Pulses && !l1) pulse(s_.low, stretch);
      } else {
        s_.high_between += stretch;
        if (Pulses && l1) pulse(s_.high, stretch);
      }
      if constexpr (Periods)
        if (const uint64_t length = x - x2; length > 0)
          period(s_.periods[edges & 1], small_[edges & 1], length, l2 ? x1 - x2 : x - x1);
      x2 = x1;
      l2 = l1;
      x1 = x;
      l1 = up;
      ++edges;
    }
  }
  s_.edges += n;
  s_.entries += n;
  s_.last[0] = n >= 2 ? RunEdge{at[n], levels[n - 2] != 0} : s_.last[1];
  s_.last[1] = {at[n + 1], levels[n - 1] != 0};
}

void RunSummariser::add(const TrsChunk& chunk, bool opens_store) {
  const uint8_t* p = chunk.begin();
  const uint8_t* const end = chunk.end();
  // The chunk is read from both ends and its halves side by side, which the
  // processor does not foresee; the next chunk of a run usually follows it
  // in its slab. A prefetch never faults, wherever it points.
  for (const uint8_t* line = end; line < end + kBlock + 64; line += 64) __builtin_prefetch(line);
  const uint64_t base = chunk.first_sample;
  uint64_t at[kBlock + 2];
  uint8_t levels[kBlock];
  uint64_t off = 0;
  bool rising = false;
  if (opens_store) {
    if (!next_entry(p, end, off, rising)) return;
    ++s_.entries;
  }
  while (s_.edges < 2 && next_entry(p, end, off, rising)) {
    s_.first[s_.edges] = {base + off, rising};
    s_.last[0] = s_.last[1];
    s_.last[1] = {base + off, rising};
    ++s_.edges;
    ++s_.entries;
  }
  if (s_.edges < 2) return;
  uint8_t level = s_.last[1].rising ? kLevelBit : 0;
  while (p < end) {
    const uint8_t* q = entries_end(p, end, kBlock);
    if (q == p) return;  // a cut-off entry
    size_t n = 0;
    bool alternating = true;
    const bool ok = vector_ ? decode_range_avx2(p, q, base, at + 2, levels, n, level, alternating)
                            : decode_range(p, q, base, at + 2, levels, n, level, alternating);
    if (n > 0) add_edges(at, levels, n, alternating);
    if (!ok) return;
    p = q;
  }
}

const RunSummary& RunSummariser::summary() {
  if (fields_ != RunFields::all) return s_;  // no period was counted
  for (int parity = 0; parity < 2; ++parity) {
    // No length counted is above the longest period.
    const size_t end = static_cast<size_t>(std::clamp<int64_t>(s_.periods[parity].longest, 0, kSmallLengths - 1)) + 1;
    uint128 sum = 0;
    for (size_t n = 1; n < end; ++n) sum += (small_[parity][n] + small_copy_[parity][n]) * kSmallInverses[n];
    s_.periods[parity].inverse_sum += sum;
    s_.periods[parity].count -= small_[parity][0] + small_copy_[parity][0];
    std::fill_n(small_[parity], end, 0);
    std::fill_n(small_copy_[parity], end, 0);
  }
  return s_;
}

const RunSummary& RunSlot::fill(std::span<const TrsChunk* const> chunks, bool opens_store) const {
  RunSummariser sum;
  for (const TrsChunk* c : chunks)
    if (c) sum.add(*c, opens_store && c == chunks.front());
  const RunSummary* mine = new RunSummary(sum.summary());
  const RunSummary* theirs = nullptr;
  if (summary_.compare_exchange_strong(theirs, mine, std::memory_order_acq_rel, std::memory_order_acquire))
    return *mine;
  delete mine;
  return *theirs;
}

}  // namespace quarvel
