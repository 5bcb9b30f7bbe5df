#include "trs/alternating_edges.h"

#include <immintrin.h>

#include <algorithm>

namespace quarvel {

bool avx2_available() {
  // Also what the system saves of the wide registers, which the check includes.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

namespace {

// Stretches below 2^51, and the sum of two of them, convert to f64 exactly
// by the exponent trick; a difference with a bit above is out of order or
// too long, and left to the edge-by-edge reading.
constexpr int64_t kExact = int64_t{1} << 51;
// `(x - 1) & kNone` is x - 1, and kNone for 0: the least of those is the
// shortest stretch above 0, less one.
constexpr int64_t kNone = (kExact << 1) - 1;

[[gnu::always_inline, gnu::target("avx2")]] inline __m256i max64(__m256i a, __m256i b) {
  return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi64(b, a));
}
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i min64(__m256i a, __m256i b) {
  return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi64(a, b));
}
// An integer in [0, 2^52) as f64.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d to_f64(__m256i x) {
  const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, exponent)), _mm256_set1_pd(0x1p52));
}

struct Lanes {
  alignas(32) int64_t v[4];
};

// Lane l of each vector takes the edges at positions 2 + l, 6 + l, ...: lanes
// 0 and 2 the even positions, 1 and 3 the odd ones.
template <bool Periods>
[[gnu::target("avx2")]] size_t alternating(const uint64_t* at, size_t end, const KindTotals (&kinds)[2]) {
  const __m256i one = _mm256_set1_epi64x(1), none = _mm256_set1_epi64x(kNone);
  const __m256i out_of_range = _mm256_set1_epi64x(-kExact);
  const __m256i not_small = _mm256_set1_epi64x(~static_cast<int64_t>(RunSummariser::kSmallLengths - 1));
  const int64_t h0 = kinds[0].high_first ? -1 : 0, h1 = kinds[1].high_first ? -1 : 0;
  const __m256i high_first = _mm256_setr_epi64x(h0, h1, h0, h1);
  __m256i sum = _mm256_setzero_si256(), longest = _mm256_setzero_si256(), shortest = none;
  __m256i longest_period = _mm256_setzero_si256(), shortest_period = none;
  // From the extremes so far, so that few ratios are worked out.
  const double min0 = kinds[0].periods->duty_min, min1 = kinds[1].periods->duty_min;
  const double max0 = kinds[0].periods->duty_max, max1 = kinds[1].periods->duty_max;
  __m256d duty_min = _mm256_setr_pd(min0, min1, min0, min1), duty_max = _mm256_setr_pd(max0, max1, max0, max1);
  uint128 inverse_sum[2] = {0, 0};
  uint64_t* const small0 = kinds[0].small[0];
  uint64_t* const small1 = kinds[1].small[0];
  uint64_t* const small2 = kinds[0].small[1];
  uint64_t* const small3 = kinds[1].small[1];
  size_t j = 2;
  for (; j + 4 <= end; j += 4) {
    const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + j));
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + j - 1));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + j - 2));
    const __m256i d = _mm256_sub_epi64(z, m), first_half = _mm256_sub_epi64(m, a);
    if (!_mm256_testz_si256(_mm256_or_si256(d, first_half), out_of_range)) [[unlikely]]
      break;
    sum = _mm256_add_epi64(sum, d);
    longest = max64(longest, d);
    shortest = min64(shortest, _mm256_and_si256(_mm256_sub_epi64(d, one), none));
    if constexpr (Periods) {
      const __m256i length = _mm256_add_epi64(d, first_half);
      longest_period = max64(longest_period, length);
      shortest_period = min64(shortest_period, _mm256_and_si256(_mm256_sub_epi64(length, one), none));
      Lanes len;
      _mm256_store_si256(reinterpret_cast<__m256i*>(len.v), length);
      if (_mm256_testz_si256(length, not_small)) [[likely]] {
        ++small0[len.v[0]];
        ++small1[len.v[1]];
        ++small2[len.v[2]];
        ++small3[len.v[3]];
      } else {
        uint64_t* const tables[4] = {small0, small1, small2, small3};
        for (int l = 0; l < 4; ++l) {
          const auto n = static_cast<uint64_t>(len.v[l]);
          if (n < RunSummariser::kSmallLengths) ++tables[l][n];
          else inverse_sum[l & 1] += inverse_length(n);
        }
      }
      // As the edge-by-edge reading does: the ratio only where it may be a
      // new extreme, a length of 0 giving NaN, which no comparison lets in.
      const __m256d high = to_f64(_mm256_blendv_epi8(d, first_half, high_first));
      const __m256d len_f = to_f64(length);
      const __m256d below = _mm256_cmp_pd(high, _mm256_mul_pd(duty_min, len_f), _CMP_LE_OQ);
      const __m256d above = _mm256_cmp_pd(high, _mm256_mul_pd(duty_max, len_f), _CMP_GE_OQ);
      if (!_mm256_testz_pd(_mm256_or_pd(below, above), _mm256_or_pd(below, above))) [[unlikely]] {
        const __m256d r = _mm256_div_pd(high, len_f);
        duty_min = _mm256_blendv_pd(duty_min, r, _mm256_cmp_pd(r, duty_min, _CMP_LT_OQ));
        duty_max = _mm256_blendv_pd(duty_max, r, _mm256_cmp_pd(r, duty_max, _CMP_GT_OQ));
      }
    }
  }
  const uint64_t count = (j - 2) / 2;  // of each kind
  if (count == 0) return j;
  Lanes s, lp, sp, lpp, spp;
  _mm256_store_si256(reinterpret_cast<__m256i*>(s.v), sum);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lp.v), longest);
  _mm256_store_si256(reinterpret_cast<__m256i*>(sp.v), shortest);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lpp.v), longest_period);
  _mm256_store_si256(reinterpret_cast<__m256i*>(spp.v), shortest_period);
  alignas(32) double dmin[4], dmax[4];
  _mm256_store_pd(dmin, duty_min);
  _mm256_store_pd(dmax, duty_max);
  for (int k = 0; k < 2; ++k) {
    const KindTotals& t = kinds[k];
    const int64_t kind_sum = s.v[k] + s.v[k + 2];
    *t.between += kind_sum;
    RunPulses& p = *t.pulses;
    p.sum += kind_sum;
    p.count += count;
    p.longest = std::max({p.longest, lp.v[k], lp.v[k + 2]});
    if (const int64_t less = std::min(sp.v[k], sp.v[k + 2]); less != kNone) p.shortest = std::min(p.shortest, less + 1);
    if constexpr (Periods) {
      RunPeriods& q = *t.periods;
      q.count += count;
      q.longest = std::max({q.longest, lpp.v[k], lpp.v[k + 2]});
      if (const int64_t less = std::min(spp.v[k], spp.v[k + 2]); less != kNone)
        q.shortest = std::min(q.shortest, less + 1);
      q.inverse_sum += inverse_sum[k];
      q.duty_min = std::min({q.duty_min, dmin[k], dmin[k + 2]});
      q.duty_max = std::max({q.duty_max, dmax[k], dmax[k + 2]});
    }
  }
  return j;
}

}  // namespace

size_t alternating_avx2(const uint64_t* at, size_t end, const KindTotals (&kinds)[2], bool periods) {
  return periods ? alternating<true>(at, end, kinds) : alternating<false>(at, end, kinds);
}

}  // namespace quarvel
