// The measuring kernel: the statistics of one channel between two markers,
// read from a transitions snapshot in one pass, and the value of each of
// the eighteen measurement kinds.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trs/run_summary.h"
#include "trs/trs_snapshot.h"

namespace quarvel::measures {

// The accumulators of one computation.
struct Stats {
  int64_t last_edge = 0;
  uint8_t level = 2;  // 2: no edge seen yet
  int64_t start = 0, end = 0;
  double period = 0;  // seconds per sample
  int64_t ref_edge = 0;
  int64_t mid_edge = 0;
  bool mid_pending = false;
  bool ref_rising = false;  // the current period opened with a rising edge
  // The frequencies of the periods summed as the inverses of their lengths,
  // in fixed point (inverse_length): exact, whatever the order of the sum.
  uint128 freq_inverse_sum = 0;
  double freq_min = std::numeric_limits<double>::max();
  double freq_max = 0;
  double duty_min = std::numeric_limits<double>::max();
  double duty_max = 0;
  uint64_t periods = 0;
  int64_t high_total = 0, low_total = 0;
  int64_t high_between = 0, low_between = 0;
  int64_t high_longest = 0, high_shortest = std::numeric_limits<int64_t>::max(), high_sum = 0;
  uint64_t high_count = 0;
  int64_t low_longest = 0, low_shortest = std::numeric_limits<int64_t>::max(), low_sum = 0;
  uint64_t low_count = 0;
  uint64_t rising = 0, falling = 0;
};

// The eighteen kind names, in their fixed order.
std::span<const std::string_view> kind_names();
// The known kind names of `names`, in order, each once; unknown ones dropped.
std::vector<std::string> parse_kinds(std::span<const std::string> names);

// The value of one kind; 0 for an unknown name, a value that is not finite,
// or a kind whose count is 0.
double value(const Stats& s, std::string_view kind);
// Stats of a window without a store: only its length.
Stats empty_stats(int64_t a, int64_t b, double period);

// What a scan must gather. Whole runs of chunks inside the window come from
// the store's run summaries, other whole chunks from a summary made of them
// on the spot (widths and periods) or from the chunk index when only the
// number of edges is asked for.
struct Needs {
  bool levels = false;   // totals and the between sums (time_high/low, duty_avg)
  bool pulses = false;   // high_/low_ pulse widths
  bool periods = false;  // freq_*, duty_min/max
  bool edge_kinds = false;  // rising/falling split (edges alone come from the index)
};
Needs needs_of(std::span<const std::string> kinds);

// Called once per 65,536 entries read; false gives up the scan.
using GoOn = std::function<bool()>;

// None when `go_on` gave up.
std::optional<Stats> scan(const TrsSnapshot& snap, int64_t a, int64_t b, double period, const GoOn& go_on,
                          Needs needs = {true, true, true, true});

}  // namespace quarvel::measures
