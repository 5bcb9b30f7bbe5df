// Synchronous word decoding: clock edges of one channel sample the data
// channels natively and the bits are assembled into words.
#include <cmath>

#include <fmt/format.h>

#include "script/decoder/decoder_api_parts.h"
#include "script/decoder/frame_words.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Later;
using engine::Reply;
using engine::row;
using engine::Value;

namespace {

struct Options {
  int32_t edge = 1;
  bool msb_first = true;
  uint32_t bits = 8;
  bool parallel = false;
  uint32_t skip = 0;
  int64_t stop = -1;
};

uint32_t clamp_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}
int32_t clamp_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

struct WordView {
  std::span<const int64_t> signed_words, points;
  std::span<const double> unsigned_words;
  int64_t start_sample = 0, end_sample = 0;
  uint32_t valid_bits = 0;
};

engine::Value result_object(engine::Frame& f, const WordView& w) {
  return f.object({{"signed_words", f.int_array(w.signed_words)},
                   {"unsigned_words", f.number_array(w.unsigned_words)},
                   {"start_sample", f.integer(w.start_sample)},
                   {"end_sample", f.integer(w.end_sample)},
                   {"sampling_points", f.int_array(w.points)},
                   {"valid_bits", f.number(w.valid_bits)}});
}

// A reader of an earlier call that took nothing after `start` reaches the
// same place by walking, when `start` is near; false: place it afresh.
bool walk_to(SyncReader& r, int64_t start) {
  if (r.has_cur && r.cur > start) return false;
  for (int steps = 0; r.load_peek() && r.peek <= start; ++steps) {
    if (steps == 256) return false;
    r.take();
  }
  return true;
}

// The clock walk of a word of up to kSimpleLines data channels, one word
// each, with nothing to skip, the loop most decoders run: its state stays
// in registers.
constexpr size_t kSimpleLines = 4;
struct SimpleWord {
  uint32_t at = 0;  // bits taken
  uint64_t words[kSimpleLines] = {};
  int shift = 0, shift_step = 0;
};
enum class Walked { more, starved, complete };

template <size_t Lines>
[[gnu::noinline]] Walked walk_simple(SyncReader& clk, SyncReader* data, int64_t* points, SimpleWord& sw,
                                     int64_t avail, int64_t stop_at, int64_t start, int want, uint32_t bits) {
  uint32_t at = sw.at;
  uint64_t word[Lines];
  for (size_t q = 0; q < Lines; ++q) word[q] = sw.words[q];
  int shift = sw.shift;
  const int step = sw.shift_step;
  int budget = 64;
  Walked out = Walked::more;
  int64_t last = 0;
  bool last_level = false, took = false;
  auto f = [&](int64_t ts, bool level) __attribute__((always_inline)) {
    if (ts > avail || ts >= stop_at) [[unlikely]] {
      // Not to be used yet: beyond the data, or the stop (the partial word).
      clk.peek = ts;
      clk.peek_level = level;
      clk.peek_state = 1;
      out = ts > avail ? Walked::starved : Walked::complete;
      return false;
    }
    last = ts;
    last_level = level;
    took = true;
    if (ts >= start && (want < 0 || static_cast<int>(level) == want)) {
      points[at] = ts - start;
      for (size_t q = 0; q < Lines; ++q) word[q] |= static_cast<uint64_t>(data[q].level_before(ts)) << shift;
      shift += step;
      if (++at >= bits) {
        out = Walked::complete;
        return false;
      }
    }
    return --budget > 0;
  };
  bool more = true;
  if (clk.peek_state == 1) {
    // The entry a wait or an earlier call left unread comes first.
    clk.peek_state = 0;
    if (f(clk.peek, clk.peek_level)) more = clk.iter->walk(f);
  } else if (clk.peek_state != 2) {
    more = clk.iter->walk(f);
  } else {
    more = false;
  }
  if (!more) {
    clk.peek_state = 2;
    out = Walked::starved;
  }
  if (took) {
    clk.cur = last;
    clk.cur_level = last_level;
    clk.has_cur = true;
  }
  sw.at = at;
  for (size_t q = 0; q < Lines; ++q) sw.words[q] = word[q];
  sw.shift = shift;
  return out;
}

Walked walk_lines(size_t lines, SyncReader& clk, SyncReader* data, int64_t* points, SimpleWord& sw, int64_t avail,
                  int64_t stop_at, int64_t start, int want, uint32_t bits) {
  switch (lines) {
    case 1: return walk_simple<1>(clk, data, points, sw, avail, stop_at, start, want, bits);
    case 2: return walk_simple<2>(clk, data, points, sw, avail, stop_at, start, want, bits);
    case 3: return walk_simple<3>(clk, data, points, sw, avail, stop_at, start, want, bits);
    default: return walk_simple<kSimpleLines>(clk, data, points, sw, avail, stop_at, start, want, bits);
  }
}

// The arguments of one call.
struct Call {
  uint64_t clock = 0;
  int64_t start = 0;
  Options o;
};
enum class Parsed { ok, thrown, refused };

// Converts and checks the arguments; a refusal is logged under `name`. The
// data channels' elements are converted before the start and the options.
// Arguments from `options_from` on are the options after `skip` (the batch
// form has neither `parallel` nor `skip`); those from `options_to` on are
// left to the caller.
Parsed parse_call(DecoderRunState& s, const Args& a, const char* name, Channel clock, const engine::Value& arr,
                  const Later<int64_t>& start, Call& call, int options_from, int options_to) {
  SyncReaders& c = s.sync_readers;
  call.clock = clock.index;
  std::vector<uint64_t>& data = c.args;
  data.clear();
  {
    auto len = a.frame().array_length(arr);
    if (!len) {
      a.frame().throw_error(len.error());
      return Parsed::thrown;
    }
    const auto n = static_cast<uint32_t>(std::min(*len, 4096.0));
    std::vector<double>& numbers = c.arg_numbers;
    if (auto r = a.frame().numbers_of(arr, n, numbers); !r) {
      a.frame().throw_error(r.error());
      return Parsed::thrown;
    }
    for (const double d : numbers) data.push_back(std::isnan(d) || d <= 0 ? 0 : d >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(d));
  }
  auto start_arg = start.read();
  if (!start_arg) return Parsed::thrown;
  call.start = *start_arg;
  Options& o = call.o;
  for (int i = 3; i < std::min(a.count(), options_to); ++i) {
    auto v = engine::arg_as<double>(a, i);
    if (!v) return Parsed::thrown;
    const int option = i < options_from ? i : i + 2;
    switch (option) {
      case 3: o.edge = clamp_i32(*v); break;
      case 4: o.msb_first = *v != 0; break;
      case 5: o.bits = clamp_u32(*v); break;
      case 6: o.parallel = *v != 0; break;
      case 7: o.skip = clamp_u32(*v); break;
      case 8: o.stop = std::isnan(*v) ? 0 : *v >= 9.2e18 ? INT64_MAX : *v <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(*v); break;
      default: break;
    }
  }
  auto refuse = [&](std::string msg) {
    s.log(fmt::format("[error] {}: {}", name, msg));
    return Parsed::refused;
  };
  const size_t nsnap = s.snapshots.size();
  if (call.clock >= nsnap) return refuse(fmt::format("invalid clock channel {}", call.clock));
  if (data.empty()) return refuse("invalid data channels array");
  for (uint64_t ch : data)
    if (ch >= nsnap) return refuse(fmt::format("invalid data channel {}", ch));
  if (o.bits < 1 || o.bits > 64) return refuse(fmt::format("invalid number of bits per word: {}", o.bits));
  if (o.parallel && o.bits % data.size() != 0)
    return refuse("bits_per_word must be divisible by the number of data channels");
  return Parsed::ok;
}

// One word as sync_decode reads it, its words in the readers' lists. When
// the data runs out, `may_wait` waits for more as sync_decode does;
// otherwise the word is left incomplete at once.
struct Word {
  int64_t points[64];  // one used edge per bit at most
  uint32_t npoints = 0, valid_bits = 0;
  int64_t start_sample = 0, end_sample = 0;
  bool complete = false;
};

// Whole words a reader hands on while it goes on with the next, so that a
// run of words pays the call's set-up once: it keeps room for the word the
// reader ends with.
struct WordRun {
  std::vector<double>& words;
  std::vector<int64_t>& starts;
  std::vector<int64_t>& ends;
  uint32_t& count;
  uint32_t most = 0;
  int64_t last_end = -1;  // the end of the last word taken, -1: none

  bool take(size_t nd, uint32_t bits, int64_t first, int64_t last, const uint64_t* w) {
    if (count + 1 >= most) return false;
    const unsigned shift = 64 - bits;
    for (size_t q = 0; q < nd; ++q) {
      words.push_back(static_cast<double>(shift ? (w[q] >> shift) : w[q]));
      starts.push_back(first);
      ends.push_back(last);
    }
    ++count;
    last_end = last;
    return true;
  }
};

void read_word(DecoderRunState& s, const Call& call, bool may_wait, Word& out, WordRun* word_run = nullptr) {
  SyncReaders& c = s.sync_readers;
  const std::vector<uint64_t>& data = c.args;
  const Options& o = call.o;
  int64_t start = call.start;  // moves on with each word a run takes
  const uint64_t* clock = &call.clock;
  int64_t* points = out.points;
  uint32_t& npoints = out.npoints;
  uint32_t& valid_bits = out.valid_bits;
  int64_t& start_sample = out.start_sample;
  int64_t& end_sample = out.end_sample;
  bool& complete = out.complete;
  uint32_t at = 0, consumed = 0, skipped = 0;
  const size_t nd = data.size();
  const uint32_t bits = o.bits;
  c.acc.assign(o.parallel ? 1 : nd, 0);
  uint64_t* acc = c.acc.data();
  c.signed_words.clear();
  c.unsigned_words.clear();

  // Every reader continues after the last entry at or before start: the
  // readers of a call that ended at or before start walk there.
  const bool same = c.valid && c.epoch == s.snapshot_epoch && c.clock == *clock && c.data == data;
  if (!same) {
    c.clock = *clock;
    c.data = data;
    c.readers.resize(nd);
  }
  if (!same || !walk_to(c.clk, start)) c.clk.place(s.snapshots[*clock], start);
  for (size_t q = 0; q < nd; ++q)
    if (!same || !walk_to(c.readers[q], start)) c.readers[q].place(s.snapshots[data[q]], start);
  c.valid = false;
  SyncReader& clk = c.clk;
  SyncReader* readers = c.readers.data();

  uint64_t installed = s.snapshot_epoch;
  const int64_t stop_at = o.stop >= 0 ? o.stop : INT64_MAX;
  const int want = o.edge >= 2 ? -1 : o.edge < 0 ? 2 : o.edge;  // -1 every edge, 2 none
  const bool simple = nd <= kSimpleLines && !o.parallel && o.skip == 0;
  SimpleWord sw;
  sw.shift = o.msb_first ? 63 : static_cast<int>(64 - bits);
  sw.shift_step = o.msb_first ? -1 : 1;
  for (;;) {
    // The feed is polled between runs of clock entries; it is read at
    // most once a millisecond all the same.
    s.refresh();
    if (s.snapshot_epoch != installed) [[unlikely]] {
      // Newer snapshots: every reader goes on from its place in them, the
      // data readers too, so that an edge past the old end samples data
      // that is there.
      installed = s.snapshot_epoch;
      clk.iter.emplace(s.snapshots[*clock]);
      clk.iter->seek(clk.has_cur ? clk.cur + 1 : start + 1);
      clk.peek_state = 0;
      for (size_t q = 0; q < nd; ++q) {
        SyncReader& r = readers[q];
        if (!r.has_cur) {
          r.place(s.snapshots[data[q]], start);
          continue;
        }
        r.iter.emplace(s.snapshots[data[q]]);
        r.iter->seek(r.cur + 1);
        r.peek_state = 0;
      }
    }
    const int64_t avail = s.available_end();
    int budget = 64;
    bool starved = false;
    // An entry not to be used yet stays as the reader's peek: beyond the
    // data, or at the stop sample (the partial word is the result).
    auto hold = [&](int64_t ts, bool level) {
      clk.peek = ts;
      clk.peek_level = level;
      clk.peek_state = 1;
      if (ts > avail) starved = true;
      else complete = true;
      return false;
    };
    // One clock entry: false ends this run of entries.
    auto on_entry = [&](int64_t ts, bool level) __attribute__((always_inline)) {
      if (ts > avail || ts >= stop_at) [[unlikely]] return hold(ts, level);
      clk.cur = ts;
      clk.cur_level = level;
      clk.has_cur = true;
      if (ts < start || (want >= 0 && (want == 2 || static_cast<int>(level) != want))) return --budget > 0;
      if (skipped < o.skip) [[unlikely]] {
        ++skipped;
        return --budget > 0;
      }
      points[npoints++] = ts - start;
      if (at == 0) start_sample = ts;
      for (size_t q = 0; q < nd; ++q) {
        if (readers[q].level_before(ts)) {
          if (o.msb_first && o.parallel) {
            const uint32_t p = consumed + static_cast<uint32_t>(nd - 1 - q);
            if (p < 64) acc[0] |= 1ull << (63 - p);
          } else if (o.msb_first) {
            if (at < 64) acc[q] |= 1ull << (63 - at);
          } else {
            const uint32_t bit = at + 64 - bits;
            if (bit <= 63) acc[o.parallel ? 0 : q] |= 1ull << bit;
          }
        }
        if (o.parallel) {
          ++at;
          ++valid_bits;
        }
      }
      end_sample = ts;
      if (o.parallel) {
        consumed += static_cast<uint32_t>(nd);
      } else {
        ++at;
        ++valid_bits;
      }
      if (at >= bits) {
        complete = true;
        return false;
      }
      return --budget > 0;
    };
    auto run = [&](auto& f) __attribute__((always_inline)) {
      if (clk.peek_state == 1) {
        // The entry a wait or an earlier call left unread comes first.
        clk.peek_state = 0;
        if (!f(clk.peek, clk.peek_level) || clk.iter->walk(f)) return;
      } else if (clk.peek_state != 2 && clk.iter->walk(f)) {
        return;
      }
      clk.peek_state = 2;
      starved = true;
    };
    if (simple) {
      const Walked w = walk_lines(nd, clk, readers, points, sw, avail, stop_at, start, want, bits);
      if (w == Walked::complete && word_run && sw.at == bits &&
          word_run->take(nd, bits, start + points[0], start + points[bits - 1], sw.words)) {
        // The next word starts where a call after this one would.
        start += points[bits - 1];
        sw.at = 0;
        for (uint64_t& word : sw.words) word = 0;
        sw.shift = o.msb_first ? 63 : static_cast<int>(64 - bits);
        continue;
      }
      if (w == Walked::complete) complete = true;
      else if (w == Walked::starved) starved = true;
    } else {
      run(on_entry);
    }
    if (complete) break;
    if (!starved) continue;
    const int64_t before = s.available_end();
    s.refresh(true);
    if (s.available_end() != before || s.snapshot_epoch != installed) continue;
    if (!may_wait || !s.wait_for_data()) break;
  }
  if (simple) {
    npoints = valid_bits = sw.at;
    if (sw.at > 0) {
      start_sample = start + points[0];
      end_sample = start + points[sw.at - 1];
    }
    for (size_t q = 0; q < nd; ++q) acc[q] = sw.words[q];
  }
  // The readers stay for the next call while they read the newest snapshots.
  c.valid = s.snapshot_epoch == installed;
  c.epoch = installed;
  if (complete) {
    const unsigned shift = 64 - bits;
    for (size_t k = 0; k < c.acc.size(); ++k) {
      const uint64_t v = acc[k];
      const auto sv = static_cast<int64_t>(v);
      c.signed_words.push_back(shift ? (sv >> shift) : sv);
      c.unsigned_words.push_back(static_cast<double>(shift ? (v >> shift) : v));
    }
  }
}

}  // namespace

Reg register_sync_decode(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return engine::register_natives(f, api, {row("sync_decode", [st](const Args& a, Channel clock, Value data, Later<int64_t> start) {
    DecoderRunState& s = *st;
    Call call;
    switch (parse_call(s, a, "sync_decode", clock, data, start, call, 9, INT32_MAX)) {
      case Parsed::thrown: return Reply::exception();
      case Parsed::refused: return Reply::value(result_object(a.frame(), WordView{}));
      case Parsed::ok: break;
    }
    Word w;
    read_word(s, call, true, w);
    const SyncReaders& c = s.sync_readers;
    return Reply::value(result_object(a.frame(), WordView{c.signed_words, std::span<const int64_t>(w.points, w.npoints),
                                                          c.unsigned_words, w.start_sample, w.end_sample, w.valid_bits}));
  })});
}

Reg register_sync_decode_words(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return engine::register_natives(f, api, {row("sync_decode_words", [st](const Args& a, Channel clock, Value data,
                                                                         Later<int64_t> start) {
    DecoderRunState& s = *st;
    Call call;
    const Parsed parsed = parse_call(s, a, "sync_decode_words", clock, data, start, call, 6, 7);
    if (parsed == Parsed::thrown) return Reply::exception();
    uint32_t most = 4096;
    auto most_arg = engine::arg_as<std::optional<double>>(a, 7);
    if (!most_arg) return Reply::exception();
    if (*most_arg) most = std::min<uint32_t>(clamp_u32(**most_arg), 1u << 16);
    std::vector<double>& words = s.sync_readers.batch_words;
    std::vector<int64_t>& starts = s.sync_readers.batch_starts;
    std::vector<int64_t>& ends = s.sync_readers.batch_ends;
    words.clear();
    starts.clear();
    ends.clear();
    int64_t end_sample = call.start;
    uint32_t count = 0;
    // The word it stopped before, when that one met the stop sample: what a
    // sync_decode from end_sample gives. -1: not known.
    int64_t cut_bits = -1, cut_start = 0, cut_end = 0;
    if (parsed == Parsed::ok) {
      const size_t nd = s.sync_readers.args.size();
      Word w;
      for (; count < most; ++count) {
        // The fields, not the points: a word writes the points it has.
        w.npoints = w.valid_bits = 0;
        w.start_sample = w.end_sample = 0;
        w.complete = false;
        read_word(s, call, false, w);
        if (!w.complete || w.valid_bits < call.o.bits) {
          if (w.complete) {
            cut_bits = w.valid_bits;
            cut_start = w.start_sample;
            cut_end = w.end_sample;
          }
          break;
        }
        const std::vector<double>& u = s.sync_readers.unsigned_words;
        for (size_t k = 0; k < nd; ++k) {
          words.push_back(u[k]);
          starts.push_back(w.start_sample);
          ends.push_back(w.end_sample);
        }
        end_sample = call.start = w.end_sample;
      }
    }
    engine::Frame& fr = a.frame();
    return Reply::value(fr.object({{"count", fr.number(count)},
                                   {"unsigned_words", fr.number_array(words)},
                                   {"start_samples", fr.int_array(starts)},
                                   {"end_samples", fr.int_array(ends)},
                                   {"end_sample", fr.integer(end_sample)},
                                   {"cut_bits", fr.integer(cut_bits)},
                                   {"cut_start", fr.integer(cut_start)},
                                   {"cut_end", fr.integer(cut_end)}}));
  })});
}

Reg register_sync_decode_frames(engine::Frame& f, engine::Value& api, const StateRef& st) {
  // The words of the chip-select frames read from the cursor of `cs`, frame
  // after frame, as sync_decode_words reads each frame's words; what the loop
  // of per-call forms in the README reads, many frames a call. Each frame its
  // own lines: a nested decoder does not move its caller's.
  auto lines = make_frame_lines();
  return engine::register_natives(f, api, {row("sync_decode_frames", [st, lines](const Args& a, Channel clock, Value data,
                                                                                 Later<int64_t> start) {
    DecoderRunState& s = *st;
    Call call;
    const Parsed parsed = parse_call(s, a, "sync_decode_frames", clock, data, start, call, 6, 6);
    if (parsed == Parsed::thrown) return Reply::exception();
    // The third argument is the chip select; parse_call has read it as a start.
    auto rest = engine::read(Later<Channel>(a, 2), Later<std::optional<double>>(a, 6), Later<std::optional<double>>(a, 7));
    if (!rest) return Reply::exception();
    const auto& [chip_select, active_arg, most_arg] = *rest;
    const uint64_t cs = chip_select.index;
    const double active = active_arg.value_or(0);
    const uint32_t most = most_arg ? std::min<uint32_t>(clamp_u32(*most_arg), 1u << 16) : 4096;
    SyncReaders& c = s.sync_readers;
    std::vector<double>& words = c.batch_words;
    std::vector<int64_t>& starts = c.batch_starts;
    std::vector<int64_t>& ends = c.batch_ends;
    words.clear();
    starts.clear();
    ends.clear();
    c.frame_starts.clear();
    c.frame_ends.clear();
    c.frame_words.clear();
    // 0: the cursor is at its last transition; 1: more frames may follow;
    // 2: a frame whose end is known is open; 3: one whose end is not.
    int state = 0;
    uint32_t count = 0;
    int64_t cut_bits = -1, cut_start = 0, cut_end = 0, open_start = 0, open_end = -1, pos = 0;
    if (parsed == Parsed::ok && c.args.size() <= kFrameWordsLines) {
      const Options& o = call.o;
      const int want = o.edge >= 2 ? -1 : o.edge < 0 ? 2 : o.edge;
      FramesRead r;
      read_frames(s, *lines, FrameCall{call.clock, cs, c.args, want, o.msb_first, o.bits, active, most}, c, r);
      // The word-by-word readers are not where this left the lines.
      c.valid = false;
      state = r.state;
      count = r.count;
      cut_bits = r.cut_bits;
      cut_start = r.cut_start;
      cut_end = r.cut_end;
      open_start = r.open_start;
      open_end = r.open_end;
      pos = r.end_sample;
    } else if (parsed == Parsed::ok) {
      const size_t nd = c.args.size();
      const uint32_t bits = call.o.bits;
      Word w;
      for (;;) {
        if (count >= most) {
          state = 1;
          break;
        }
        if (!is_not_last(s, cs)) break;
        const auto t = get_next(s, cs);
        if (static_cast<double>(t && t->level ? 1 : 0) != active) continue;
        const auto start = t ? static_cast<int64_t>(t->sample) : 0;
        // A clock edge on the very sample the chip select becomes active counts.
        pos = start > 0 ? start - 1 : 0;
        if (!is_not_last(s, cs)) {
          state = 3;
          open_start = start;
          break;
        }
        const auto e = get_next(s, cs);
        const int64_t end = e ? static_cast<int64_t>(e->sample) : 0;
        call.start = pos;
        call.o.stop = end + 1;
        bool open = false;
        for (;; ++count) {
          if (count >= most) {
            open = true;
            break;
          }
          w.npoints = w.valid_bits = 0;
          w.start_sample = w.end_sample = 0;
          w.complete = false;
          WordRun run{words, starts, ends, count, most, -1};
          read_word(s, call, false, w, &run);
          if (run.last_end >= 0) pos = call.start = run.last_end;
          if (!w.complete) {
            // The data ran out before the frame's end: the caller reads on.
            open = true;
            break;
          }
          if (w.valid_bits < bits) {
            if (w.valid_bits > 0) {
              cut_bits = w.valid_bits;
              cut_start = w.start_sample;
              cut_end = w.end_sample;
              pos = w.end_sample;
            }
            break;
          }
          const std::vector<double>& u = c.unsigned_words;
          for (size_t k = 0; k < nd; ++k) {
            words.push_back(u[k]);
            starts.push_back(w.start_sample);
            ends.push_back(w.end_sample);
          }
          pos = call.start = w.end_sample;
        }
        if (open) {
          state = 2;
          open_start = start;
          open_end = end;
          break;
        }
        c.frame_starts.push_back(start);
        c.frame_ends.push_back(end);
        c.frame_words.push_back(count);
        // A cut word ends the batch, so that it is written after its frame's words.
        if (cut_bits > 0) {
          state = 1;
          break;
        }
      }
    }
    engine::Frame& fr = a.frame();
    return Reply::value(fr.object({{"state", fr.number(state)},
                                   {"count", fr.number(count)},
                                   {"unsigned_words", fr.number_array(words)},
                                   {"start_samples", fr.int_array(starts)},
                                   {"end_samples", fr.int_array(ends)},
                                   {"frame_starts", fr.int_array(c.frame_starts)},
                                   {"frame_ends", fr.int_array(c.frame_ends)},
                                   {"frame_words", fr.int_array(c.frame_words)},
                                   {"cut_bits", fr.integer(cut_bits)},
                                   {"cut_start", fr.integer(cut_start)},
                                   {"cut_end", fr.integer(cut_end)},
                                   {"open_start", fr.integer(open_start)},
                                   {"open_end", fr.integer(open_end)},
                                   {"end_sample", fr.integer(pos)}}));
  })});
}

}  // namespace quarvel::script::decoder_api
