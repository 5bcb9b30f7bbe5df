// trs_read_clocked: the words a clock line's rises sample from a data line,
// framed by the data line's start and stop conditions (a change while the
// clock is high), walked natively over both lines: I2C's bus, for a script
// that only writes items.
#include <cmath>
#include <memory>
#include <vector>

#include "script/decoder/decoder_api_parts.h"
#include "script/engine/native_args.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Reply;

namespace clocked {

constexpr uint32_t kDefaultEvents = 4096;
constexpr uint32_t kMaxEvents = 65536;
// Entries walked in one call at most, so that a long stretch without events
// (a clock toggling on an idle bus) still hands control back to the script.
constexpr uint32_t kEntriesPerCall = 1u << 20;

// The kinds of events, as the script sees them.
enum Kind : int64_t { kStart = 0, kRepeatedStart = 1, kStop = 2, kWord = 3 };

// One line read forward with a reader of its own, its entries decoded a run
// at a time.
struct Line {
  static constexpr uint32_t kRun = 256;
  std::optional<TrsIter> iter;
  uint64_t run_samples[kRun];
  bool run_levels[kRun];
  uint32_t at = 0, count = 0;
  bool dry = false;  // no entry within the data is left in this snapshot
  // The last entry taken and how many entries of its sample were taken
  // (entries may share a sample), to go on in a newer snapshot.
  int64_t last = -1;
  uint32_t last_count = 0;
  bool level = false, known = false;

  // Whether an entry after the last one taken is within the data up to
  // `avail`: run_samples[at] when there is.
  bool load(int64_t avail) {
    if (at < count) return true;
    if (dry || !iter) return false;
    count = static_cast<uint32_t>(iter->read_edges(static_cast<uint64_t>(avail) + 1, run_samples, run_levels, kRun));
    at = 0;
    if (count < kRun) dry = true;
    return count > 0;
  }
  // In a newer snapshot (or a first one), after the entries taken so far;
  // a line read from its start takes its first entry (the capture's first
  // level) as its level.
  void seat(const TrsSnapshot* snap) {
    at = count = 0;
    dry = false;
    if (!snap) {
      iter.reset();
      return;
    }
    iter.emplace(*snap);
    if (last < 0) {
      auto t = iter->next();
      if (t && t->initial) {
        level = t->level;
        known = true;
        last = static_cast<int64_t>(t->sample);
        last_count = 1;
      } else if (t) {
        iter->prev();
      }
      return;
    }
    iter->seek(last);
    for (uint32_t k = 0; k < last_count; ++k) {
      auto t = iter->next();
      if (!t) break;
      if (static_cast<int64_t>(t->sample) != last) {
        iter->prev();
        break;
      }
    }
  }
};

struct Reader {
  bool valid = false;
  uint64_t epoch = 0, clock = 0, data = 0;
  uint32_t bits = 0;
  Line clk, dat;
  bool inside = false;  // after a start condition, before a stop
  // A start condition the clock has not pulled low yet: its event waits
  // for its end (that fall, or the next condition).
  bool held = false, held_repeated = false;
  int64_t held_at = 0;
  uint32_t taken = 0;   // bits of the word being read
  int64_t word = 0, word_start = -1, rise = -1;
  std::vector<int64_t> kinds, samples, starts, values;

  void restart(uint64_t c, uint64_t d, uint32_t b) {
    valid = true;
    clock = c;
    data = d;
    bits = b;
    clk = Line{};
    dat = Line{};
    inside = held = held_repeated = false;
    held_at = 0;
    taken = 0;
    word = 0;
    word_start = rise = -1;
    epoch = UINT64_MAX;  // seated by the read
  }
  void seat(const DecoderRunState& s) {
    epoch = s.snapshot_epoch;
    clk.seat(clock < s.snapshots.size() ? &s.snapshots[clock] : nullptr);
    dat.seat(data < s.snapshots.size() ? &s.snapshots[data] : nullptr);
  }
};

enum class Walked { full, budget, starved };

// The events of a call, written in place (room for `most`).
struct Events {
  int64_t *kinds, *samples, *starts, *values;
  uint32_t n = 0;
};

// A line as the walk reads it, its place in locals.
struct Cursor {
  Line& line;
  const uint64_t* samples;
  const bool* levels;
  uint32_t at, count;
  int64_t last;
  uint32_t last_count;
  explicit Cursor(Line& l)
      : line(l), samples(l.run_samples), levels(l.run_levels), at(l.at), count(l.count), last(l.last),
        last_count(l.last_count) {}
  void put_back() {
    line.at = at;
    line.count = count;
    line.last = last;
    line.last_count = last_count;
  }
  bool load(int64_t avail) {
    if (at == count) [[unlikely]]
      return refill(avail);
    return true;
  }
  [[gnu::noinline]] bool refill(int64_t avail) {
    line.at = at;
    line.count = count;
    const bool more = line.load(avail);
    at = line.at;
    count = line.count;
    return more;
  }
  int64_t head() const { return static_cast<int64_t>(samples[at]); }
  bool head_level() const { return levels[at]; }
  void take(int64_t t) {
    if (t == last) {
      ++last_count;
    } else {
      last = t;
      last_count = 1;
    }
    ++at;
  }
};

// The merged entries of both lines up to `avail`: on one sample the clock's
// fall first, then the data's change, then the clock's rise (data changes
// while the clock is low). The state lives in locals while it walks.
[[gnu::noinline]] Walked walk(Reader& r, Events& events, int64_t avail, uint32_t most, uint32_t& budget) {
  Cursor c(r.clk), d(r.dat);
  bool cl = r.clk.level, dl = r.dat.level, c_known = r.clk.known, d_known = r.dat.known;
  bool inside = r.inside, held = r.held, held_repeated = r.held_repeated;
  int64_t held_at = r.held_at;
  uint32_t taken = r.taken;
  const uint32_t bits = r.bits;
  int64_t word = r.word, word_start = r.word_start, rise = r.rise;
  uint32_t left = budget, n = events.n;
  int64_t* const ev_kinds = events.kinds;
  int64_t* const ev_samples = events.samples;
  int64_t* const ev_starts = events.starts;
  int64_t* const ev_values = events.values;
  auto add = [&](int64_t kind, int64_t sample, int64_t start, int64_t value) __attribute__((always_inline)) {
    ev_kinds[n] = kind;
    ev_samples[n] = sample;
    ev_starts[n] = start;
    ev_values[n] = value;
    ++n;
  };
  Walked out = Walked::starved;
  // The data's entries at or before `upto`: false when the events are full first.
  auto data_upto = [&](int64_t upto) __attribute__((always_inline)) {
    while (d.load(avail)) {
      const int64_t t = d.head();
      if (t > upto) break;
      // A condition ending a held start gives two events: both fit.
      if (n + (held && cl ? 2 : 1) > most) return false;
      const bool v = d.head_level();
      d.take(t);
      if (!d_known) [[unlikely]] {
        d_known = true;
        dl = v;
        continue;
      }
      if (v == dl) continue;  // an entry that changes nothing
      dl = v;
      if (!cl) continue;
      if (held) add(held_repeated ? kRepeatedStart : kStart, t, held_at, -1);
      if (!v) {
        held_repeated = inside;
        held_at = t;
        inside = held = true;
        taken = 0;
        word = 0;
        word_start = -1;
      } else if (inside) {
        add(kStop, t, rise >= 0 ? rise : t, -1);
        inside = held = false;
      }
    }
    return true;
  };
  for (;;) {
    if (n >= most) {
      out = Walked::full;
      break;
    }
    if (left == 0) [[unlikely]] {
      out = Walked::budget;
      break;
    }
    --left;
    if (!c.load(avail)) {
      // Nothing of the clock within the data: the data's entries up to its end.
      if (!data_upto(avail)) out = Walked::full;
      break;
    }
    const int64_t t = c.head();
    const bool v = c.head_level();
    // The data's entries before the clock's, and on its sample before a rise.
    if (!data_upto(v ? t : t - 1) || n >= most) {
      out = Walked::full;
      break;
    }
    c.take(t);
    if (!c_known) [[unlikely]] {
      // The line's first entry: its level, no change.
      c_known = true;
      cl = v;
      continue;
    }
    if (v == cl) continue;
    cl = v;
    if (v) {
      rise = t;
      if (!inside) continue;
      word = (word << 1) | (dl ? 1 : 0);
      if (++taken == bits) {
        add(kWord, t, word_start, word);
        taken = 0;
        word = 0;
        word_start = -1;
      }
    } else {
      if (held) {
        add(held_repeated ? kRepeatedStart : kStart, t, held_at, -1);
        held = false;
      }
      if (inside && taken == 0 && word_start < 0) word_start = t;
    }
  }
  c.put_back();
  d.put_back();
  events.n = n;
  budget = left;
  r.clk.level = cl;
  r.dat.level = dl;
  r.clk.known = c_known;
  r.dat.known = d_known;
  r.inside = inside;
  r.held = held;
  r.held_repeated = held_repeated;
  r.held_at = held_at;
  r.taken = taken;
  r.word = word;
  r.word_start = word_start;
  r.rise = rise;
  return out;
}

// A channel number, as the per-call forms read one.
struct Channel {
  uint64_t ch = 0;
  static std::optional<Channel> from_arg(const Args& a, int i) {
    auto d = a.number(i);
    if (!d) return std::nullopt;
    return Channel{channel_of(*d)};
  }
};
// The most events of a call: left out, the default.
struct MostEvents {
  uint32_t n = kDefaultEvents;
  static std::optional<MostEvents> from_arg(const Args& a, int i) {
    if (a.count() <= i || a.is_nullish(i)) return MostEvents{};
    auto m = a.number(i);
    if (!m) return std::nullopt;
    return MostEvents{std::isnan(*m) || *m <= 2 ? 2 : *m >= kMaxEvents ? kMaxEvents : static_cast<uint32_t>(*m)};
  }
};
struct Flag {
  bool on = false;
  static std::optional<Flag> from_arg(const Args& a, int i) { return Flag{a.count() > i && a.boolean(i)}; }
};

}  // namespace clocked

Reg register_clocked_reads(engine::Frame& f, engine::Value& api, const StateRef& st) {
  using clocked::Channel, clocked::MostEvents, clocked::Flag, clocked::Reader, clocked::kEntriesPerCall;
  using Walk = clocked::Walked;
  // Each frame its own reader: a nested decoder does not move its caller's.
  auto reader = std::make_shared<Reader>();
  return engine::register_natives(
      f, api,
      {engine::row("trs_read_clocked", [st, reader](const Args& a, Channel clock, Channel data, double bits_arg, MostEvents most, Flag restart) {
        engine::Frame& fr = a.frame();
        if (clock.ch == data.ch) return fr.throw_error("trs_read_clocked: the clock and the data are one channel");
        if (!(bits_arg >= 1 && bits_arg <= 32)) return fr.throw_error("trs_read_clocked: bits must be 1 to 32");
        const auto bits = static_cast<uint32_t>(bits_arg);
        DecoderRunState& s = *st;
        Reader& r = *reader;
        if (restart.on || !r.valid || r.clock != clock.ch || r.data != data.ch || r.bits != bits)
          r.restart(clock.ch, data.ch, bits);
        for (auto* v : {&r.kinds, &r.samples, &r.starts, &r.values})
          if (v->size() < most.n) v->resize(most.n);
        clocked::Events ev{r.kinds.data(), r.samples.data(), r.starts.data(), r.values.data()};
        s.refresh();
        uint32_t budget = kEntriesPerCall;
        Walk w;
        for (;;) {
          if (r.epoch != s.snapshot_epoch) r.seat(s);
          w = clocked::walk(r, ev, s.available_end(), most.n, budget);
          if (w != Walk::starved) break;
          // Nothing more within the data: take in what has come since, and
          // both lines are read again from their places in it.
          s.refresh(true);
          if (r.epoch == s.snapshot_epoch) break;
        }
        auto list = [&](const std::vector<int64_t>& v) { return fr.int_array(std::span<const int64_t>(v.data(), ev.n)); };
        return Reply::value(fr.object({{"count", fr.number(ev.n)},
                                       {"more", fr.boolean(w != Walk::starved)},
                                       {"kinds", list(r.kinds)},
                                       {"samples", list(r.samples)},
                                       {"starts", list(r.starts)},
                                       {"values", list(r.values)}}));
      })});
}

}  // namespace quarvel::script::decoder_api
