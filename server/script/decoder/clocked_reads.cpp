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

// One line read forward with a reader of its own: `head` is the entry after
// the last one taken, once read.
struct Line {
  std::optional<TrsIter> iter;
  int64_t head = 0;
  bool head_level = false;
  uint8_t head_state = 0;  // 0 not read, 1 held, 2 none: the snapshot ends
  // The last entry taken and how many entries of its sample were taken
  // (entries may share a sample), to go on in a newer snapshot.
  int64_t last = -1;
  uint32_t last_count = 0;
  bool level = false, known = false;

  bool load() {
    if (head_state == 0) [[unlikely]] {
      if (!iter) return false;
      uint64_t s = 0;
      head_state = iter->advance(s, head_level) ? 1 : 2;
      head = static_cast<int64_t>(s);
    }
    return head_state == 1;
  }
  void take() {
    if (head == last) {
      ++last_count;
    } else {
      last = head;
      last_count = 1;
    }
    head_state = 0;
  }
  // In a newer snapshot (or a first one), after the entries taken so far.
  void seat(const TrsSnapshot* snap) {
    head_state = 0;
    if (!snap) {
      iter.reset();
      return;
    }
    iter.emplace(*snap);
    if (last < 0) return;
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
  void event(int64_t kind, int64_t sample, int64_t start, int64_t value) {
    kinds.push_back(kind);
    samples.push_back(sample);
    starts.push_back(start);
    values.push_back(value);
  }
};

enum class Walked { full, budget, starved };

// The merged entries of both lines up to `avail`: on one sample the clock's
// fall first, then the data's change, then the clock's rise (data changes
// while the clock is low).
[[gnu::noinline]] Walked walk(Reader& r, int64_t avail, uint32_t most, uint32_t& budget) {
  Line& c = r.clk;
  Line& d = r.dat;
  bool cl = c.level, dl = d.level;
  bool inside = r.inside, held = r.held, held_repeated = r.held_repeated;
  int64_t held_at = r.held_at;
  uint32_t taken = r.taken;
  const uint32_t bits = r.bits;
  int64_t word = r.word, word_start = r.word_start, rise = r.rise;
  Walked out = Walked::starved;
  for (;;) {
    if (r.kinds.size() >= most) {
      out = Walked::full;
      break;
    }
    if (budget == 0) [[unlikely]] {
      out = Walked::budget;
      break;
    }
    const bool hc = c.load() && c.head <= avail;
    const bool hd = d.load() && d.head <= avail;
    if (!hc && !hd) break;
    --budget;
    if (hc && (!hd || c.head < d.head || (c.head == d.head && !c.head_level))) {
      const int64_t t = c.head;
      const bool v = c.head_level;
      c.take();
      if (!c.known) [[unlikely]] {
        // The line's first entry: its level, no change.
        c.known = true;
        cl = v;
        continue;
      }
      if (v == cl) continue;  // an entry that changes nothing
      cl = v;
      if (v) {
        rise = t;
        if (!inside) continue;
        word = (word << 1) | (dl ? 1 : 0);
        if (++taken == bits) {
          r.event(kWord, t, word_start, word);
          taken = 0;
          word = 0;
          word_start = -1;
        }
      } else {
        if (held) {
          r.event(held_repeated ? kRepeatedStart : kStart, t, held_at, -1);
          held = false;
        }
        if (inside && taken == 0 && word_start < 0) word_start = t;
      }
    } else {
      // A condition ending a held start gives two events: both fit.
      if (held && cl && r.kinds.size() + 2 > most) {
        out = Walked::full;
        break;
      }
      const int64_t t = d.head;
      const bool v = d.head_level;
      d.take();
      if (!d.known) [[unlikely]] {
        d.known = true;
        dl = v;
        continue;
      }
      if (v == dl) continue;
      dl = v;
      if (!cl) continue;
      if (held) r.event(held_repeated ? kRepeatedStart : kStart, t, held_at, -1);
      if (!v) {
        held_repeated = inside;
        held_at = t;
        inside = held = true;
        taken = 0;
        word = 0;
        word_start = -1;
      } else if (inside) {
        r.event(kStop, t, rise >= 0 ? rise : t, -1);
        inside = held = false;
      }
    }
  }
  c.level = cl;
  d.level = dl;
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
  return f.set_function(
      api, "trs_read_clocked", 5,
      engine::native([st, reader](const Args& a, Channel clock, Channel data, double bits_arg, MostEvents most, Flag restart) {
        engine::Frame& fr = a.frame();
        if (clock.ch == data.ch) return fr.throw_error("trs_read_clocked: the clock and the data are one channel");
        if (!(bits_arg >= 1 && bits_arg <= 32)) return fr.throw_error("trs_read_clocked: bits must be 1 to 32");
        const auto bits = static_cast<uint32_t>(bits_arg);
        DecoderRunState& s = *st;
        Reader& r = *reader;
        if (restart.on || !r.valid || r.clock != clock.ch || r.data != data.ch || r.bits != bits)
          r.restart(clock.ch, data.ch, bits);
        r.kinds.clear();
        r.samples.clear();
        r.starts.clear();
        r.values.clear();
        s.refresh();
        uint32_t budget = kEntriesPerCall;
        Walk w;
        for (;;) {
          if (r.epoch != s.snapshot_epoch) r.seat(s);
          w = clocked::walk(r, s.available_end(), most.n, budget);
          if (w != Walk::starved) break;
          // Nothing more within the data: take in what has come since, and
          // both lines are read again from their places in it.
          s.refresh(true);
          if (r.epoch == s.snapshot_epoch) break;
        }
        return Reply::value(fr.object({{"count", fr.number(static_cast<double>(r.kinds.size()))},
                                       {"more", fr.boolean(w != Walk::starved)},
                                       {"kinds", fr.int_array(r.kinds)},
                                       {"samples", fr.int_array(r.samples)},
                                       {"starts", fr.int_array(r.starts)},
                                       {"values", fr.int_array(r.values)}}));
      }));
}

}  // namespace quarvel::script::decoder_api
