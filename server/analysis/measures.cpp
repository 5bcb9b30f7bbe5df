#include "analysis/measures.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include <tbb/task_arena.h>
#include <tbb/parallel_for.h>

#include "core/fork_join.h"
#include "trs/entry.h"

namespace quarvel::measures {
namespace {

constexpr std::array<std::string_view, 18> kNames = {
    "time_total",   "time_high",     "time_low",    "freq_avg",    "freq_min",     "freq_max",
    "duty_avg",     "duty_min",      "duty_max",    "edges",       "rising_edges", "falling_edges",
    "high_longest", "high_shortest", "high_avg",    "low_longest", "low_shortest", "low_avg"};

constexpr uint64_t kCheckEvery = 65536;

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
        if (s.level == 0) {
          s.low_longest = std::max(s.low_longest, d);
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
      if (s.mid_pending) {
        s.mid_edge = at;
        s.mid_pending = false;
      } else {
        const int64_t p = at - s.ref_edge;
        if (p > 0) {
          const double pd = static_cast<double>(p);
          const double f = 1.0 / (s.period * pd);
          if (!std::isnan(f)) {
            s.freq_min = std::min(s.freq_min, f);
            s.freq_max = std::max(s.freq_max, f);
          }
          s.freq_inverse_sum += inverse_length(static_cast<uint64_t>(p));
          const double r = static_cast<double>(s.ref_rising ? s.mid_edge - s.ref_edge : at - s.mid_edge) / pd;
          if (!std::isnan(r)) {
            s.duty_min = std::min(s.duty_min, r);
            s.duty_max = std::max(s.duty_max, r);
          }
          ++s.periods;
        }
        s.ref_edge = at;
        s.ref_rising = rising;
        s.mid_pending = true;
      }
    }
  }
  s.last_edge = at;
  s.level = rising ? 1 : 0;
}

struct Cursor {
  uint64_t read = 0;  // entries read, the initial-level entry included
  uint64_t next_check = kCheckEvery;
  bool done = false;       // an entry after the window was reached
  bool cancelled = false;
};

inline bool checkpoint(Cursor& c, const GoOn& go_on) {
  if (c.read < c.next_check) [[likely]]
    return true;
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

// A whole run of chunks from its summary: its first two edges as any
// others, then what its summary gathered from the third edge on.
template <bool Levels, bool Pulses, bool Periods>
void add_run(const RunSummary& r, Stats& s) {
  on_edge<Levels, Pulses, Periods>(s, static_cast<int64_t>(r.first[0].sample), r.first[0].rising);
  on_edge<Levels, Pulses, Periods>(s, static_cast<int64_t>(r.first[1].sample), r.first[1].rising);
  s.rising += r.rising;
  s.falling += r.edges - 2 - r.rising;
  if constexpr (Levels) {
    s.high_total += r.high_between;
    s.high_between += r.high_between;
    s.low_total += r.low_between;
    s.low_between += r.low_between;
  }
  if constexpr (Pulses) {
    auto merge = [](const RunPulses& p, int64_t& longest, int64_t& shortest, int64_t& sum, uint64_t& count) {
      longest = std::max(longest, p.longest);
      shortest = std::min(shortest, p.shortest);
      sum += p.sum;
      count += p.count;
    };
    merge(r.high, s.high_longest, s.high_shortest, s.high_sum, s.high_count);
    merge(r.low, s.low_longest, s.low_shortest, s.low_sum, s.low_count);
  }
  if constexpr (Periods) {
    // Periods open at the edges of the second edge's parity when it opened
    // one, else at those of the first edge's.
    const unsigned opening = s.mid_pending ? 1 : 0;
    const RunPeriods& p = r.periods[opening];
    if (p.count) {
      // A frequency falls as the period grows, and rounding keeps that order.
      s.freq_min = std::min(s.freq_min, 1.0 / (s.period * static_cast<double>(p.longest)));
      s.freq_max = std::max(s.freq_max, 1.0 / (s.period * static_cast<double>(p.shortest)));
      s.freq_inverse_sum += p.inverse_sum;
      s.duty_min = std::min(s.duty_min, p.duty_min);
      s.duty_max = std::max(s.duty_max, p.duty_max);
      s.periods += p.count;
    }
    if (((r.edges - 1) & 1) == opening) {
      s.ref_edge = static_cast<int64_t>(r.last[1].sample);
      s.ref_rising = r.last[1].rising;
      s.mid_pending = true;
    } else {
      s.ref_edge = static_cast<int64_t>(r.last[0].sample);
      s.ref_rising = r.last[0].rising;
      s.mid_edge = static_cast<int64_t>(r.last[1].sample);
      s.mid_pending = false;
    }
  }
  s.last_edge = static_cast<int64_t>(r.last[1].sample);
  s.level = r.last[1].rising ? 1 : 0;
}

// Summaries hold exact fractions; their ratios compare as the scan's do
// while both terms convert to f64 exactly.
constexpr uint64_t kExactSamples = uint64_t{1} << 53;

// Runs made between two questions whether to go on.
constexpr size_t kParallelRuns = 64;

// The window's whole runs whose summaries are not made yet, newest first:
// the background filler goes forward, so the two meet instead of making
// the same runs side by side.
std::vector<size_t> missing_runs(const TrsSnapshot& snap, size_t from_chunk, const Stats& s) {
  std::vector<size_t> missing;
  for (size_t k = snap.run_count(); k-- > from_chunk / kRunChunks;) {
    const TrsChunkIndex& first = snap.index(k * kRunChunks);
    if (static_cast<int64_t>(first.first_sample) < s.start) break;
    const uint64_t run_last = snap.index(k * kRunChunks + kRunChunks - 1).last_sample;
    if (static_cast<int64_t>(run_last) > s.end || run_last >= kExactSamples || snap.made_run(k)) continue;
    missing.push_back(k);
  }
  return missing;
}

// Makes those runs on every core, `make(k, i)` run missing[i] = k: summaries
// combine in order, so each run is made apart from the others. Every thread
// takes the next run from one counter until none is left, so a thread the
// loaded machine holds back delays the others by one run at most, not a
// batch. False when `go_on` gave up.
template <class Make>
bool make_missing_runs(const std::vector<size_t>& missing, const GoOn& go_on, Make&& make) {
  if (missing.size() < 4) {
    // Too few to be worth the other cores.
    for (size_t i = 0; i < missing.size(); ++i) make(missing[i], i);
    return true;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> gave_up{false};
  // Only the first worker asks `go_on`, once per kParallelRuns it made.
  auto work = [&](bool asks) {
    size_t made = 0;
    for (size_t i; !gave_up.load(std::memory_order_relaxed) &&
                   (i = next.fetch_add(1, std::memory_order_relaxed)) < missing.size();) {
      make(missing[i], i);
      if (asks && ++made % kParallelRuns == 0 && go_on && !go_on()) gave_up.store(true, std::memory_order_relaxed);
    }
  };
  const size_t helpers =
      std::min(missing.size() / 2, static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency())) - 1);
  {
    // One parallel loop over the workers: the loop's own hand-over of its
    // body is what ThreadSanitizer is told of; a task group's copies of its
    // functors would reach the other threads unseen.
    ForkJoin marks;
    tbb::parallel_for(size_t{0}, helpers + 1, [&](size_t w) { marks.run([&] { work(w == 0); }); });
  }
  return !gave_up.load(std::memory_order_relaxed);
}


// A run's summary without its periods, for a scan that asks for none: what
// the run's whole summary holds in every other field it asks for, for a
// fraction of its cost. Not kept: the store's own summary is made when
// asked for.
template <bool Pulses>
RunSummary lean_run(const TrsSnapshot& snap, size_t k) {
  RunSummariser sum(Pulses ? RunFields::no_periods : RunFields::levels);
  for (size_t c = k * kRunChunks; c < (k + 1) * kRunChunks; ++c) sum.add(snap.chunk(c), c == 0);
  return sum.summary();
}

// Lean summaries of the runs a scan made, by run.
struct LeanRuns {
  std::vector<size_t> missing;  // newest first
  std::vector<RunSummary> sums;  // in the order of `missing`
  const RunSummary* find(size_t k) const {
    if (missing.empty() || k > missing.front() || k < missing.back()) return nullptr;
    // Runs were listed newest first, all of a stretch but those made before.
    auto it = std::lower_bound(missing.rbegin(), missing.rend(), k);
    if (it == missing.rend() || *it != k) return nullptr;
    return &sums[static_cast<size_t>(missing.rend() - it) - 1];
  }
};

template <bool Levels, bool Pulses, bool Periods>
void scan_chunks(const TrsSnapshot& snap, Stats& s, Cursor& cur, const GoOn& go_on, bool split_edges) {
  const size_t n = snap.chunk_count();
  const size_t runs = snap.run_count();
  const bool counts_only = !Levels && !Pulses && !Periods;
  // Everything but counts is worth making a run's summary for, once, when
  // the runs are made on every core; counts read fast enough without, and
  // use a summary that is there.
  constexpr bool make_runs = Levels || Pulses || Periods;
  size_t c = s.start <= 0 ? 0 : snap.chunks_ending_below(s.start);
  // Without periods, the runs not summarised yet are read lean (and left
  // for the store's own summary to be made later); with them, their
  // summaries are made.
  LeanRuns lean;
  if constexpr (make_runs) {
    bool went_on;
    if constexpr (Periods) {
      went_on = make_missing_runs(missing_runs(snap, c, s), go_on, [&](size_t k, size_t) { snap.run(k); });
    } else {
      lean.missing = missing_runs(snap, c, s);
      lean.sums.resize(lean.missing.size());
      went_on = make_missing_runs(lean.missing, go_on, [&](size_t k, size_t i) { lean.sums[i] = lean_run<Pulses>(snap, k); });
    }
    if (!went_on) {
      cur.cancelled = true;
      return;
    }
  }
  while (c < n && !cur.done && !cur.cancelled) {
    const TrsChunkIndex& ix = snap.index(c);
    if (static_cast<int64_t>(ix.first_sample) > s.end) break;
    const bool whole = c > 0 && static_cast<int64_t>(ix.first_sample) >= s.start &&
                       static_cast<int64_t>(ix.last_sample) <= s.end;
    if (counts_only && !split_edges && whole) {
      // Edges alone: a run of whole chunks is counted from the index.
      const int64_t past = s.end == INT64_MAX ? s.end : s.end + 1;
      const size_t last = std::max(snap.chunks_ending_below(past), c + 1);
      const uint64_t entries = snap.transitions_before(last) - snap.transitions_before(c);
      s.rising += entries;  // not split: only their sum is asked for
      cur.read += entries;
      c = last;
      if (!checkpoint(cur, go_on)) break;
      continue;
    }
    if (c % kRunChunks == 0 && c / kRunChunks < runs) {
      const uint64_t run_last = snap.index(c + kRunChunks - 1).last_sample;
      if (static_cast<int64_t>(run_last) <= s.end && run_last < kExactSamples) {
        const size_t k = c / kRunChunks;
        const RunSummary* r = snap.made_run(k);
        if (make_runs && !r) r = lean.find(k);
        if (make_runs && !r) r = &snap.run(k);
        if (r && r->edges >= 2 && static_cast<int64_t>(r->first[0].sample) >= s.start) {
          add_run<Levels, Pulses, Periods>(*r, s);
          cur.read += r->entries;
          c += kRunChunks;
          if (!checkpoint(cur, go_on)) break;
          continue;
        }
      }
    }
    if constexpr (make_runs) {
      // Whole chunks outside a summarised run (the newest, unsealed run, or
      // up to the first run boundary): summarised together, up to the next
      // run boundary, as a run would be.
      if (whole && ix.last_sample < kExactSamples) {
        const size_t boundary = std::min(n, (c / kRunChunks + 1) * kRunChunks);
        RunSummariser span(Periods ? RunFields::all : Pulses ? RunFields::no_periods : RunFields::levels);
        size_t e = c;
        for (; e < boundary; ++e) {
          const TrsChunkIndex& ex = snap.index(e);
          if (static_cast<int64_t>(ex.last_sample) > s.end || ex.last_sample >= kExactSamples) break;
          span.add(snap.chunk(e), false);
        }
        const RunSummary& r = span.summary();
        if (r.edges >= 2) {
          add_run<Levels, Pulses, Periods>(r, s);
          cur.read += r.entries;
          c = e;
          if (!checkpoint(cur, go_on)) break;
          continue;
        }
      }
    }
    if (counts_only && whole) {
      const TrsChunk& ch = snap.chunk(c);
      const uint64_t r = rising_in(ch);
      s.rising += r;
      s.falling += ch.count - r;
      cur.read += ch.count;
      ++c;
      if (!checkpoint(cur, go_on)) break;
      continue;
    }
    scan_chunk<Levels, Pulses, Periods>(snap.chunk(c), c == 0, s, cur, go_on);
    ++c;
  }
}

}  // namespace

std::span<const std::string_view> kind_names() { return kNames; }

std::vector<std::string> parse_kinds(std::span<const std::string> names) {
  std::vector<std::string> out;
  for (const auto& n : names)
    if (std::find(kNames.begin(), kNames.end(), n) != kNames.end() && std::find(out.begin(), out.end(), n) == out.end())
      out.push_back(n);
  return out;
}

Needs needs_of(std::span<const std::string> kinds) {
  Needs n;
  for (const auto& k : kinds) {
    if (k == "time_high" || k == "time_low" || k == "duty_avg") n.levels = true;
    else if (k.starts_with("high_") || k.starts_with("low_")) n.pulses = true;
    else if (k.starts_with("freq_") || k == "duty_min" || k == "duty_max") n.periods = true;
    else if (k == "rising_edges" || k == "falling_edges") n.edge_kinds = true;
  }
  return n;
}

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
  const int key = (needs.levels ? 4 : 0) | (needs.pulses ? 2 : 0) | (needs.periods ? 1 : 0);
  const bool split = needs.edge_kinds;
  switch (key) {
    case 0: scan_chunks<false, false, false>(snap, s, cur, go_on, split); break;
    case 1: scan_chunks<false, false, true>(snap, s, cur, go_on, split); break;
    case 2: scan_chunks<false, true, false>(snap, s, cur, go_on, split); break;
    case 3: scan_chunks<false, true, true>(snap, s, cur, go_on, split); break;
    case 4: scan_chunks<true, false, false>(snap, s, cur, go_on, split); break;
    case 5: scan_chunks<true, false, true>(snap, s, cur, go_on, split); break;
    case 6: scan_chunks<true, true, false>(snap, s, cur, go_on, split); break;
    default: scan_chunks<true, true, true>(snap, s, cur, go_on, split); break;
  }
  if (cur.cancelled) return std::nullopt;
  if (s.level == 1) s.high_total += s.end - s.last_edge;
  else if (s.level == 0) s.low_total += s.end - s.last_edge;
  return s;
}

double value(const Stats& s, std::string_view kind) {
  const double t = s.period;
  auto f = [](auto v) { return static_cast<double>(v); };
  double v = 0;
  if (kind == "time_total") v = f(s.end - s.start) * t;
  else if (kind == "time_high") v = f(s.high_total) * t;
  else if (kind == "time_low") v = f(s.low_total) * t;
  else if (kind == "freq_avg") v = s.periods ? std::ldexp(f(s.freq_inverse_sum), -64) / f(s.periods) / t : 0;
  else if (kind == "freq_min") v = s.periods ? s.freq_min : 0;
  else if (kind == "freq_max") v = s.periods ? s.freq_max : 0;
  else if (kind == "duty_avg") {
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
