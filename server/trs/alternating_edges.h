// The stretches of alternating edges of a run summary, read four edges at a
// time with AVX2 where the processor has it. Every total it keeps is exact
// and independent of the order its edges are taken in, so it gives what the
// edge-by-edge reading gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trs/run_summary.h"

namespace quarvel {

// The totals of one kind of edge: every other edge of the stretch.
struct KindTotals {
  RunPulses* pulses;   // the pulses its edges close
  int64_t* between;    // the between sum of the stretches its edges close
  RunPeriods* periods;  // the periods its edges close
  uint64_t* small[2];  // two tables of period lengths below kSmallLengths, for the two halves of a group
  bool high_first;     // its edges are rising: a period's first half is high
};

bool avx2_available();

// `at[0]` and `at[1]` hold the two edges before the stretch, the edges from
// `at[2]` on alternate up to `at[end - 1]`. Takes the edges at positions
// [2, p) into `kinds[0]` (even positions) and `kinds[1]` (odd ones), both
// kinds' counts included, and returns p: a multiple of four edges, stopping
// early before any stretch that is not in order or too long to convert
// exactly; the edges from p on are left to the caller. Periods only with
// `periods`. Only with AVX2.
size_t alternating_avx2(const uint64_t* at, size_t end, const KindTotals (&kinds)[2], bool periods);

}  // namespace quarvel
