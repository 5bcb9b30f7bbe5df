#include "trs/run_summary.h"

#include <algorithm>
#include <array>

#include "trs/entry.h"

namespace quarvel {

namespace {

constexpr uint128 inverse_of(uint64_t length) {
  if (length <= 1) return uint128{1} << 64;
  // 2^64 = q * length + r + 1
  const uint64_t q = UINT64_MAX / length, r = UINT64_MAX - q * length;
  return q + (2 * (uint128{r} + 1) >= length ? 1 : 0);
}

// Periods of a few samples are the common case of a busy line.
constexpr auto kSmallInverses = [] {
  std::array<uint64_t, 256> t{};
  for (uint64_t n = 2; n < t.size(); ++n) t[n] = static_cast<uint64_t>(inverse_of(n));
  return t;
}();

inline void pulse(RunPulses& p, int64_t d) {
  p.longest = std::max(p.longest, d);
  if (d > 0) p.shortest = std::min(p.shortest, d);
  p.sum += d;
  ++p.count;
}

inline void period(RunPeriods& p, uint64_t length, uint64_t high) {
  const auto len = static_cast<int64_t>(length);
  ++p.count;
  p.shortest = std::min(p.shortest, len);
  p.longest = std::max(p.longest, len);
  if (uint128{high} * p.min_length < uint128{p.min_high} * length) {
    p.min_high = high;
    p.min_length = length;
  }
  if (uint128{high} * p.max_length > uint128{p.max_high} * length) {
    p.max_high = high;
    p.max_length = length;
  }
  p.inverse_sum += length > 1 && length < kSmallInverses.size() ? uint128{kSmallInverses[length]} : inverse_of(length);
}

// The entry at `p`, one or two bytes without a branch on which; false at
// the end or on a cut-off entry.
inline bool next_entry(const uint8_t*& p, const uint8_t* end, uint64_t& off, bool& level) {
  if (p >= end) return false;
  const uint8_t b = *p;
  level = (b & 2) != 0;
  if (p + 1 < end) [[likely]] {
    const uint8_t b1 = p[1];
    const unsigned two = b & 1;
    if (two & b1) [[unlikely]] {
      const DecodedEntry d = decode_entry(p, end);
      if (d.length == 0) return false;
      off = d.offset;
      p += d.length;
      return true;
    }
    off = static_cast<uint64_t>(b >> 2) | (static_cast<uint64_t>(b1 >> 2) << 6 & (0 - static_cast<uint64_t>(two)));
    p += 1 + two;
    return true;
  }
  if (b & 1) return false;
  off = b >> 2;
  p += 1;
  return true;
}

}  // namespace

uint128 inverse_length(uint64_t length) { return inverse_of(length); }

void RunSummariser::add(const TrsChunk& chunk, bool opens_store) {
  const uint8_t* p = chunk.begin();
  const uint8_t* const end = chunk.end();
  const uint64_t base = chunk.first_sample;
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
  // Locals, so that nothing here can alias the chunk's bytes.
  uint64_t x1 = s_.last[1].sample, x2 = s_.last[0].sample;
  bool l1 = s_.last[1].rising, l2 = s_.last[0].rising;
  uint64_t edges = s_.edges, rises = s_.rising;
  int64_t high_between = s_.high_between, low_between = s_.low_between;
  RunPulses high = s_.high, low = s_.low;
  RunPeriods even = s_.periods[0], odd = s_.periods[1];
  while (next_entry(p, end, off, rising)) {
    const uint64_t x = base + off;
    const auto stretch = static_cast<int64_t>(x - x1);
    if (rising) {
      ++rises;
      low_between += stretch;
      if (!l1) pulse(low, stretch);
    } else {
      high_between += stretch;
      if (l1) pulse(high, stretch);
    }
    if (const uint64_t length = x - x2; length > 0) {
      const uint64_t in_high = l2 ? x1 - x2 : x - x1;
      if (edges & 1) period(odd, length, in_high);
      else period(even, length, in_high);
    }
    x2 = x1;
    l2 = l1;
    x1 = x;
    l1 = rising;
    ++edges;
  }
  s_.entries += edges - s_.edges;
  s_.edges = edges;
  s_.rising = rises;
  s_.high_between = high_between;
  s_.low_between = low_between;
  s_.high = high;
  s_.low = low;
  s_.periods[0] = even;
  s_.periods[1] = odd;
  s_.last[0] = {x2, l2};
  s_.last[1] = {x1, l1};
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
