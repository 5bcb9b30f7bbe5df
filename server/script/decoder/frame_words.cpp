// sync_decode_frames' walk: the chip select stepped through its cursor, the
// clock's entries decoded in place as they are walked, and each data line
// read a run of entries at a time, its level moving on with the clock.
#include "script/decoder/frame_words.h"

#include <array>
#include <optional>

#include "script/decoder/decoder_api_parts.h"

namespace quarvel::script::decoder_api {

namespace {

// A reader in a newer snapshot, after the entries `it` passed (entries may
// share a sample): their last one's sample and how many of its entries.
TrsIter resumed(TrsIter& it, const TrsSnapshot& newer) {
  TrsIter n(newer);
  const auto t = it.prev();
  if (!t) return n;
  uint32_t k = 1;
  while (auto p = it.prev()) {
    if (p->sample != t->sample) break;
    ++k;
  }
  n.seek(static_cast<int64_t>(t->sample));
  for (uint32_t i = 0; i < k; ++i) {
    const auto e = n.next();
    if (!e) break;
    if (e->sample != t->sample) {
      n.prev();
      break;
    }
  }
  return n;
}

// A data line: its level after the entries taken (those before `below`),
// the next ones decoded a run at a time.
struct DataLine {
  static constexpr uint32_t kRun = 256;
  std::optional<TrsIter> iter;
  uint64_t samples[kRun + 2];  // the run, then UINT64_MAX twice
  bool levels[kRun + 2];
  uint32_t at = 0, count = 0;
  bool dry = true;  // no entry after the run
  bool level = false;
  int64_t below = 0;

  void refill() {
    at = count = 0;
    if (!dry) {
      count = static_cast<uint32_t>(iter->read_edges(UINT64_MAX, samples, levels, kRun));
      dry = count < kRun;
    }
    samples[count] = samples[count + 1] = UINT64_MAX;
  }
  // Every entry at or before `sample` taken (none: low).
  void place(const TrsSnapshot* snap, int64_t sample) {
    level = false;
    below = sample + 1;
    dry = !snap;
    if (snap) {
      iter.emplace(*snap);
      iter->seek(sample + 1);
      if (auto t = iter->prev()) {
        level = t->level;
        iter->next();
      }
    } else {
      iter.reset();
    }
    refill();
  }
  // In a newer snapshot: the same entries taken.
  void seat(const TrsSnapshot* snap) { place(snap, below - 1); }
  // The level just before `ts`: the entries before it taken. A line changes
  // about once a bit at most: with the entry after the next one not before
  // `ts`, one step is taken without a branch (the data's changes are as good
  // as random) and without waiting on where it leads.
  [[gnu::always_inline]] bool before(int64_t ts) {
    const auto t = static_cast<uint64_t>(ts);
    const uint32_t a = at;
    if (samples[a + 1] < t) [[unlikely]] {
      more_before(t);
    } else {
      const bool step = samples[a] < t, next = levels[a];
      level = (next & step) | (level & !step);
      at = a + step;
      if (at == count && !dry) [[unlikely]] {
        refill();
        if (samples[at] < t) more_before(t);
      }
    }
    below = ts;
    return level;
  }
  [[gnu::noinline]] void more_before(uint64_t t) {
    do {
      level = levels[at];
      if (++at == count && !dry) refill();
    } while (samples[at] < t);
  }
};

}  // namespace

struct FrameLines {
  bool valid = false;
  uint64_t epoch = 0, clock = 0;
  std::array<uint64_t, kFrameWordsLines> data{};
  size_t nd = 0;
  std::optional<TrsIter> clk;
  int64_t clk_last = -1;  // no clock entry after it taken
  std::array<DataLine, kFrameWordsLines> lines;

  static const TrsSnapshot* snap(const DecoderRunState& s, uint64_t ch) {
    return ch < s.snapshots.size() ? &s.snapshots[ch] : nullptr;
  }
  bool reads(const FrameCall& call) const {
    if (!valid || clock != call.clock || nd != call.data.size()) return false;
    for (size_t q = 0; q < nd; ++q)
      if (data[q] != call.data[q]) return false;
    return true;
  }
  // Every line with its entries at or before `at` taken.
  void place(const DecoderRunState& s, const FrameCall& call, int64_t at) {
    valid = true;
    epoch = s.snapshot_epoch;
    clock = call.clock;
    nd = call.data.size();
    clk.reset();
    if (const TrsSnapshot* c = snap(s, clock)) {
      clk.emplace(*c);
      clk->seek(at == INT64_MAX ? at : at + 1);
    }
    clk_last = at;
    for (size_t q = 0; q < nd; ++q) lines[q].place(snap(s, data[q] = call.data[q]), at);
  }
  // In the snapshots installed since, each line after what it took.
  void seat(const DecoderRunState& s) {
    epoch = s.snapshot_epoch;
    const TrsSnapshot* c = snap(s, clock);
    if (!c) {
      clk.reset();
    } else if (!clk) {
      clk.emplace(*c);
    } else {
      TrsIter n = resumed(*clk, *c);
      clk.emplace(std::move(n));
    }
    for (size_t q = 0; q < nd; ++q) lines[q].seat(snap(s, data[q]));
  }
};

std::shared_ptr<FrameLines> make_frame_lines() { return std::make_shared<FrameLines>(); }

namespace {

enum class WordEnd { whole, cut, starved };

// How far (in samples) the lines walk to a frame's start rather than seek it.
constexpr int64_t kNear = 4096;

// The frames of a call with N data lines. A word is read as the loop of
// sync_decode calls reads it: the clock's entries after the word before
// (or after the sample before the chip select's start), those at the
// sampling level taking each data line's level just before them, up to the
// first at or after the sample after the frame's end.
template <size_t N>
[[gnu::noinline]] void walk(DecoderRunState& s, FrameLines& L, const FrameCall& call, SyncReaders& out, FramesRead& r) {
  std::vector<double>& words = out.batch_words;
  std::vector<int64_t>& starts = out.batch_starts;
  std::vector<int64_t>& ends = out.batch_ends;
  const uint32_t bits = call.bits, most = call.most;
  // The levels whose entries sample, as a mask: bit 0 low, bit 1 high.
  const unsigned accept = call.want < 0 ? 3 : call.want == 0 ? 1 : call.want == 1 ? 2 : 0;
  const bool msb = call.msb_first;
  for (;;) {
    if (r.count >= most) {
      r.state = 1;
      break;
    }
    if (!is_not_last(s, call.cs)) break;
    const auto t = get_next(s, call.cs);
    if (static_cast<double>(t && t->level ? 1 : 0) != call.active) continue;
    const int64_t start = t ? static_cast<int64_t>(t->sample) : 0;
    // A clock edge on the very sample the chip select becomes active counts.
    int64_t pos = start > 0 ? start - 1 : 0;
    r.end_sample = pos;
    if (!is_not_last(s, call.cs)) {
      r.state = 3;
      r.open_start = start;
      break;
    }
    const auto e = get_next(s, call.cs);
    const int64_t end = e ? static_cast<int64_t>(e->sample) : 0;
    // The lines go on from where they are when the frame starts a little
    // after what they took, and are placed afresh otherwise.
    if (L.reads(call) && L.epoch != s.snapshot_epoch) L.seat(s);
    if (!L.reads(call) || L.clk_last > pos || pos - L.clk_last > kNear) L.place(s, call, pos);

    const int64_t stop = end + 1;
    int64_t skip = pos;  // the clock's entries up to it are not read
    int64_t avail = s.available_end();
    DataLine* const d = L.lines.data();
    bool open = false;
    for (;;) {
      if (r.count >= most) {
        open = true;
        break;
      }
      uint64_t w[N] = {};
      uint32_t n = 0;
      int64_t first = 0, last = 0;
      WordEnd how = WordEnd::starved;
      for (;;) {
        bool held = false;
        auto f = [&](uint64_t sample, bool v) __attribute__((always_inline)) {
          const auto ts = static_cast<int64_t>(sample);
          // After `skip` and before `stop`, in one comparison.
          if (static_cast<uint64_t>(ts - skip - 1) >= static_cast<uint64_t>(stop - skip - 1)) [[unlikely]] {
            if (ts <= skip) return true;
            // Beyond the frame, or beyond the data (which ends before it).
            how = ts > avail ? WordEnd::starved : WordEnd::cut;
            held = true;
            return false;
          }
          if (!((static_cast<unsigned>(v) + 1) & accept)) return true;
          if (n == 0) first = ts;
          last = ts;
          for (size_t q = 0; q < N; ++q) {
            const uint64_t b = d[q].before(ts);
            w[q] = msb ? (w[q] << 1) | b : w[q] | b << n;
          }
          if (++n == bits) {
            how = WordEnd::whole;
            return false;
          }
          return true;
        };
        if (!L.clk || !L.clk->walk(f))
          how = WordEnd::starved;
        else if (held)
          L.clk->prev();  // the entry stays for what follows
        if (how != WordEnd::starved) break;
        // Nothing more of the clock within the data: take in what has come
        // since, every line going on from its place in it.
        s.refresh(true);
        if (s.snapshot_epoch == L.epoch) break;
        L.seat(s);
        avail = s.available_end();
      }
      if (how == WordEnd::whole) {
        for (size_t q = 0; q < N; ++q) {
          words.push_back(static_cast<double>(w[q]));
          starts.push_back(first);
          ends.push_back(last);
        }
        ++r.count;
        // The next word reads the entries after this one's last edge.
        pos = skip = last;
        r.end_sample = pos;
        continue;
      }
      if (how == WordEnd::starved) {
        // The data ran out before the frame's end: the caller reads on.
        open = true;
      } else if (n > 0) {
        r.cut_bits = n;
        r.cut_start = first;
        r.cut_end = last;
        r.end_sample = last;
      }
      break;
    }
    // No clock entry after the frame's end was taken; one after the data's
    // end may have been: the next frame places the lines afresh.
    L.clk_last = open ? INT64_MAX : end;
    if (open) {
      r.state = 2;
      r.open_start = start;
      r.open_end = end;
      break;
    }
    out.frame_starts.push_back(start);
    out.frame_ends.push_back(end);
    out.frame_words.push_back(r.count);
    // A cut word ends the batch, so that it is written after its frame's words.
    if (r.cut_bits > 0) {
      r.state = 1;
      break;
    }
  }
}

}  // namespace

void read_frames(DecoderRunState& s, FrameLines& lines, const FrameCall& call, SyncReaders& out, FramesRead& r) {
  switch (call.data.size()) {
    case 1:
      return walk<1>(s, lines, call, out, r);
    case 2:
      return walk<2>(s, lines, call, out, r);
    case 3:
      return walk<3>(s, lines, call, out, r);
    default:
      return walk<kFrameWordsLines>(s, lines, call, out, r);
  }
}

}  // namespace quarvel::script::decoder_api
