/*
 * Keeps lists of forced levels to lay over recorded rows, edits them with undo and redo, and
 * merges a list with its row into a new store. An edit holds from its sample up to the next one in
 * the row, and a level of clear lets the stored signal through. A session changes its lists by
 * draw and move_edge, which save all rows first; both count on samples rising strictly within a
 * row and keep it so. apply_edits then walks the stored transitions and one row's edits side by
 * side, leaving the snapshot as it was.
 */
#include "analysis/overlay.h"

#include <algorithm>
#include <limits>

#include "trs/entry.h"

namespace quarvel {
namespace {

// A negative limit counts as 0, since std::clamp needs its lower bound not to exceed the upper
// one.
int64_t clamp_to(int64_t v, int64_t limit) { return std::clamp<int64_t>(v, 0, std::max<int64_t>(limit, 0)); }

// Stored transitions in order, decoded straight from the chunks.
class StoredWalk {
 public:
  // Stands on the first transition at once, so done() must be asked before sample() or level() is
  // read. The snapshot is held by reference and has to outlive the walk.
  explicit StoredWalk(const TrsSnapshot& snap) : snap_(snap) { load(); }
  bool done() const { return done_; }
  int64_t sample() const { return sample_; }
  bool level() const { return level_; }
  void next() {
    if (chunk_ < snap_.chunk_count()) {
      const TrsChunk& ch = snap_.chunk(chunk_);
      if (pos_ < ch.size()) {
        decode(ch);
        return;
      }
    }
    ++chunk_;
    pos_ = 0;
    load();
  }

 private:
  // Loops rather than steps once, so that empty chunks are passed over.
  void load() {
    while (chunk_ < snap_.chunk_count()) {
      const TrsChunk& ch = snap_.chunk(chunk_);
      if (pos_ < ch.size()) {
        decode(ch);
        return;
      }
      ++chunk_;
      pos_ = 0;
    }
    done_ = true;
  }
  void decode(const TrsChunk& ch) {
    const DecodedEntry e = decode_entry(ch.begin() + pos_, ch.end());
    if (e.length == 0) {  // cut off: nothing valid follows
      done_ = true;
      return;
    }
    pos_ += e.length;
    // Offsets count from the chunk's own first sample; the sum is the position in the row.
    sample_ = static_cast<int64_t>(ch.first_sample + e.offset);
    level_ = e.level;
  }

  const TrsSnapshot& snap_;
  size_t chunk_ = 0;
  uint32_t pos_ = 0;
  int64_t sample_ = 0;
  bool level_ = false;
  bool done_ = false;
};

bool output(OverlayLevel forced, bool stored) {
  switch (forced) {
    case OverlayLevel::high: return true;
    case OverlayLevel::low: return false;
    case OverlayLevel::clear: break;
  }
  return stored;
}

}  // namespace

OverlaySession OverlaySession::open(uint64_t channel_count, int64_t capture_samples, int64_t generator_samples) {
  OverlaySession s;
  // Capture rows come first, then as many generator rows: channel c of the generator is row
  // channel_count + c.
  s.rows.resize(channel_count * 2);
  s.channel_count = channel_count;
  s.capture_samples = capture_samples;
  s.generator_samples = generator_samples;
  return s;
}

OverlayRows clone_edit_lists(const OverlayRows& rows) { return rows; }

void OverlaySession::push_undo() {
  // A fresh edit starts a new branch, so the steps undone before it can no longer be redone.
  redo.clear();
  if (undo.size() >= kUndoSteps) undo.pop_front();
  undo.push_back(clone_edit_lists(rows));
}

bool OverlaySession::draw(uint16_t channel, bool generator, int64_t start, int64_t end, OverlayLevel f) {
  if (channel >= channel_count) return false;
  const size_t row = generator ? channel + channel_count : channel;
  const int64_t limit = generator ? generator_samples : capture_samples;
  const int64_t lo = clamp_to(std::min(start, end), limit), hi = clamp_to(std::max(start, end), limit);
  // An empty range, or one wholly outside the row, leaves before push_undo and so costs no undo
  // step.
  if (lo >= hi) return false;
  push_undo();
  OverlayRow& r = rows[row];
  const auto by_sample = [](const OverlayEdit& e, int64_t s) { return e.sample < s; };
  // w is the first edit at or after lo, o the first one past hi; all between, both ends included,
  // gets replaced.
  const size_t w = std::lower_bound(r.begin(), r.end(), lo, by_sample) - r.begin();
  const size_t o = std::upper_bound(r.begin(), r.end(), hi, [](int64_t s, const OverlayEdit& e) { return s < e.sample; }) -
                   r.begin();
  const OverlayLevel v = w ? r[w - 1].level : OverlayLevel::clear;
  // Read before the erase: the level that has to resume at hi.
  const OverlayLevel u = o ? r[o - 1].level : OverlayLevel::clear;
  r.erase(r.begin() + static_cast<ptrdiff_t>(w), r.begin() + static_cast<ptrdiff_t>(o));
  size_t at = w;
  // An edge goes in only where the level changes, so touching ranges join. With high at 10 and
  // clear at 20, drawing high over 20..30 drops the edit at 20 and adds clear at 30, leaving 10
  // and 30.
  if (f != v) r.insert(r.begin() + static_cast<ptrdiff_t>(at++), OverlayEdit{lo, f});
  if (f != u) r.insert(r.begin() + static_cast<ptrdiff_t>(at), OverlayEdit{hi, u});
  return true;
}

bool OverlaySession::move_edge(uint16_t channel, bool generator, uint32_t index, int64_t sample, bool shift_right) {
  if (channel >= channel_count) return false;
  const size_t row = generator ? channel + channel_count : channel;
  OverlayRow& r = rows[row];
  if (index >= r.size()) return false;
  const int64_t limit = generator ? generator_samples : capture_samples;
  int64_t h = clamp_to(sample, limit);
  if (index > 0) h = std::max(h, r[index - 1].sample + 1);
  if (shift_right) {
    const int64_t land = h + (r.back().sample - r[index].sample);
    // The whole tail keeps its spacing, so its last edge sets the bound. With edges at 10, 20, 40
    // and limit 50, moving the second to 35 would land the last on 55; h drops to 30 and the row
    // becomes 10, 30, 50.
    if (land > limit) h -= land - limit;
    push_undo();
    const int64_t delta = h - r[index].sample;
    for (size_t j = index; j < r.size(); ++j) r[j].sample += delta;
  } else {
    // Stops one sample short of the next edge, as two edits may not share a sample.
    if (index + 1 < r.size()) h = std::min(h, r[index + 1].sample - 1);
    push_undo();
    r[index].sample = h;
  }
  return true;
}

bool OverlaySession::undo_step() {
  if (undo.empty()) return false;
  redo.push_back(std::move(rows));
  rows = std::move(undo.back());
  undo.pop_back();
  return true;
}

bool OverlaySession::redo_step() {
  if (redo.empty()) return false;
  // push_undo would clear redo here, so the cap on undo is applied by hand.
  if (undo.size() >= kUndoSteps) undo.pop_front();
  undo.push_back(std::move(rows));
  rows = std::move(redo.back());
  redo.pop_back();
  return true;
}

namespace overlay {

// With c = 4, row 6 comes out as channel 2 with the generator flag set.
std::vector<OverlayChannelInfo> collect_edits(const OverlayRows& rows, uint64_t c) {
  std::vector<OverlayChannelInfo> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].empty()) continue;
    OverlayChannelInfo info;
    // Without capture rows there is no half to take the index in.
    info.channel = static_cast<uint16_t>(c ? i % c : i);
    info.generator = c && i >= c;
    for (const auto& e : rows[i]) info.edges.push_back({e.sample, e.level});
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<uint16_t> edited_channels(const OverlayRows& rows, size_t from, size_t to) {
  std::vector<uint16_t> out;
  for (size_t i = from; i < std::min(to, rows.size()); ++i)
    if (!rows[i].empty()) out.push_back(static_cast<uint16_t>(i));
  return out;
}

// Takes and returns indexes within the generator half, not row numbers.
std::vector<uint16_t> edited_generator_rows(const OverlayRows& rows, uint64_t c, size_t from, size_t to) {
  std::vector<uint16_t> out;
  for (size_t j = from; j < to && c + j < rows.size(); ++j)
    if (!rows[c + j].empty()) out.push_back(static_cast<uint16_t>(j));
  return out;
}

TrsStoreRef apply_edits(const TrsSnapshot& snap, const OverlayRow& edits, int64_t end) {
  const int64_t e_end = std::max<int64_t>(end, 0);
  StoredWalk stored(snap);
  bool stored_level = snap.chunk_count() ? snap.initial_level() : snap.level;
  // Changes at or before sample 0 fold into the starting level and are not pushed as edges.
  while (!stored.done() && stored.sample() <= 0) {
    stored_level = stored.level();
    stored.next();
  }
  size_t k = 0;
  OverlayLevel forced = OverlayLevel::clear;
  while (k < edits.size() && edits[k].sample <= 0) forced = edits[k++].level;
  const bool initial = output(forced, stored_level);

  auto store = TrsStore::create();
  TrsWriter w = store->writer();
  bool out = initial;
  bool wrote = false;
  for (;;) {
    // A finished list reports the largest sample, so the other one alone decides the next stop.
    const int64_t next_stored = stored.done() ? std::numeric_limits<int64_t>::max() : stored.sample();
    const int64_t next_edit = k < edits.size() ? edits[k].sample : std::numeric_limits<int64_t>::max();
    const int64_t s = std::min(next_stored, next_edit);
    if (s >= e_end) break;  // also the end of both lists
    // Everything at s is taken in from both lists before the output is compared, so one sample
    // gives at most one push.
    while (!stored.done() && stored.sample() == s) {
      stored_level = stored.level();
      stored.next();
    }
    while (k < edits.size() && edits[k].sample == s) forced = edits[k++].level;
    const bool now = output(forced, stored_level);
    // Stored changes hidden under a forced level vanish here. With a stored rise at 100 and high
    // forced over 50..150, the output rises at 50 and nothing is pushed at 100 or 150.
    if (now != out) {
      w.push(static_cast<uint64_t>(s), now);
      wrote = true;
      out = now;
    }
  }
  // The first push sets the initial level to the opposite of its own.
  w.hold_until(static_cast<uint64_t>(e_end), wrote ? out : initial);
  w.publish();
  return store;
}

}  // namespace overlay
}  // namespace quarvel
