// Level rows: the channels' transitions are read in batches, merged by a
// tree of minima (a change costs log2(channels) steps), and each row is
// its position cell followed by a prebuilt tail of level cells that a change
// patches in place. A large export is cut into bands of sample range that
// a few threads format into memory; the bands reach the file in order.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "export/csv_file.h"
#include "export/csv_line.h"
#include "export/csv_rows.h"
#include "trs/trs_iter.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"

namespace quarvel::csv_export {
namespace {

constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

// One channel's transitions before the range end, read ahead a batch at a
// time so that the row loop only steps through arrays.
class ChannelCursor {
 public:
  static constexpr size_t kBatch = 1024;

  ChannelCursor(const TrsSnapshot& snap, Range r)
      : it_(snap), end_(r.end > 0 ? static_cast<uint64_t>(r.end) : 0), samples_(new uint64_t[kBatch]),
        levels_(new bool[kBatch]) {
    it_.seek(r.start);
    if (auto before = it_.prev()) {
      level = before->level;
      it_.next();
    } else {
      TrsIter first(snap);
      auto f = first.next();
      level = f ? f->level : snap.initial_level();
    }
    refill();
  }

  bool level = false;

  // The sample of the pending transition, kNone when nothing is left.
  int64_t next_sample() const { return at_ < n_ ? static_cast<int64_t>(samples_[at_]) : kNone; }
  // Applies the pending transition and moves to the next one.
  void apply() {
    level = levels_[at_];
    if (++at_ == n_) refill();
  }

 private:
  void refill() {
    at_ = 0;
    n_ = exhausted_ ? 0 : it_.read_edges(end_, samples_.get(), levels_.get(), kBatch);
    exhausted_ = n_ < kBatch;
  }

  TrsIter it_;
  uint64_t end_;
  std::unique_ptr<uint64_t[]> samples_;
  std::unique_ptr<bool[]> levels_;
  size_t at_ = 0;
  size_t n_ = 0;
  bool exhausted_ = false;
};

// The channel whose pending transition comes first: a tree over the
// channels' pending samples, each node the smaller of its two children,
// leaves padded to a power of two. When the range allows (always, short of
// some 2^58 samples) a key is the sample's distance from the range start
// with the channel in its low bits, so the root names the channel too;
// otherwise the channel is found by walking down to a leaf of equal key.
class NextChange {
 public:
  NextChange(const std::vector<ChannelCursor>& cursors, Range r) {
    while (leaves_ < cursors.size()) {
      leaves_ *= 2;
      ++bits_;
    }
    base_ = std::max<int64_t>(r.start, 0);
    const uint64_t span = r.end > base_ ? static_cast<uint64_t>(r.end) - static_cast<uint64_t>(base_) : 0;
    encoded_ = span < (kEmpty >> bits_);
    key_.assign(2 * leaves_, kEmpty);
    for (size_t i = 0; i < cursors.size(); ++i)
      key_[leaves_ + i] = key_of(static_cast<uint32_t>(i), cursors[i].next_sample());
    for (size_t i = leaves_ - 1; i >= 1; --i) key_[i] = std::min(key_[2 * i], key_[2 * i + 1]);
  }
  // kNone when no channel has a pending transition.
  int64_t top_sample() const {
    const uint64_t k = key_[1];
    if (k == kEmpty) return kNone;
    return encoded_ ? static_cast<int64_t>(k >> bits_) + base_ : static_cast<int64_t>(k);
  }
  // A channel whose pending sample is top_sample().
  uint32_t top() const {
    if (encoded_) return static_cast<uint32_t>(key_[1] & (leaves_ - 1));
    const uint64_t* key = key_.data();
    size_t i = 1;
    while (i < leaves_) i = 2 * i + (key[2 * i] != key[i]);
    return static_cast<uint32_t>(i - leaves_);
  }
  // The channel's pending sample changed: replay its path to the root.
  void update(uint32_t channel, int64_t sample) {
    uint64_t* key = key_.data();
    size_t i = leaves_ + channel;
    uint64_t k = key_of(channel, sample);
    key[i] = k;
    for (; i > 1; i /= 2) {
      k = std::min(k, key[i ^ 1]);
      key[i / 2] = k;
    }
  }

 private:
  static constexpr uint64_t kEmpty = std::numeric_limits<uint64_t>::max();
  uint64_t key_of(uint32_t channel, int64_t sample) const {
    if (sample == kNone) return kEmpty;
    if (!encoded_) return static_cast<uint64_t>(sample);
    return (static_cast<uint64_t>(sample - base_) << bits_) | channel;
  }
  size_t leaves_ = 1;
  unsigned bits_ = 0;
  int64_t base_ = 0;
  bool encoded_ = true;
  std::vector<uint64_t> key_;
};

// Everything of a level row after its position cell: a separator and a level
// cell per channel, then CR LF, padded so that whole 16-byte pieces can be
// copied. A change rewrites one digit in place unless the separator is
// itself a digit (then the cells differ in length and the tail is rebuilt).
class LevelCells {
 public:
  static constexpr size_t kPiece = 16;

  LevelCells(const CsvLine& line, const std::vector<ChannelCursor>& cursors) : line_(line) {
    patchable_ = !(line.separator() == "0" || line.separator() == "1");
    rebuild(cursors);
  }
  void set(size_t channel, bool high, const std::vector<ChannelCursor>& cursors) {
    if (patchable_) text_[digit_at_[channel]] = high ? '1' : '0';
    else rebuild(cursors);
  }
  bool patchable() const { return patchable_; }
  size_t size() const { return size_; }
  // The most a copy writes: the size rounded up to whole pieces.
  size_t copied() const { return text_.size(); }
  std::string_view text() const { return {text_.data(), size_}; }
  // The tail at `out` (room for copied() bytes); returns its end.
  char* copy_to(char* out) const {
    const char* from = text_.data();
    const size_t n = size_;
    if (n <= 3 * kPiece) {  // up to 22 channels: three copies, no loop
      std::memcpy(out, from, kPiece);
      std::memcpy(out + kPiece, from + kPiece, kPiece);
      std::memcpy(out + 2 * kPiece, from + 2 * kPiece, kPiece);
    } else {
      for (size_t k = 0; k < n; k += kPiece) std::memcpy(out + k, from + k, kPiece);
    }
    return out + n;
  }

 private:
  void rebuild(const std::vector<ChannelCursor>& cursors) {
    text_.clear();
    digit_at_.clear();
    for (const auto& c : cursors) {
      text_ += line_.separator();
      digit_at_.push_back(text_.size());
      text_ += line_.level_cell(c.level);
    }
    text_ += "\r\n";
    size_ = text_.size();
    text_.resize(std::max(3 * kPiece, (size_ + kPiece - 1) / kPiece * kPiece));
  }
  const CsvLine& line_;
  bool patchable_ = true;
  std::string text_;
  size_t size_ = 0;
  std::vector<size_t> digit_at_;
};

// The rows of one band, formatted apart from the file: one allocation sized
// for the most rows the band can hold (pages are touched only as rows are
// written), grown should that estimate fall short.
class BandOut {
 public:
  static constexpr size_t kMaxRoom = std::numeric_limits<size_t>::max();
  // A kept piece when it is large enough, else a new one.
  BandOut(std::optional<CsvFile::Piece> kept, size_t capacity) {
    if (kept) {
      data_ = std::move(kept->data);
      capacity_ = kept->capacity;
    } else {
      data_.reset(new char[capacity]);
      capacity_ = capacity;
    }
  }
  char* room(size_t n) {
    if (n > capacity_ - used_) [[unlikely]]
      grow(n);
    return data_.get() + used_;
  }
  void commit(const char* end) { used_ = static_cast<size_t>(end - data_.get()); }
  void append(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  bool failed() const { return false; }
  CsvFile::Piece release() { return {std::move(data_), used_, capacity_}; }

 private:
  void grow(size_t n) {
    capacity_ = std::max(2 * capacity_, used_ + n);
    std::unique_ptr<char[]> more(new char[capacity_]);
    std::memcpy(more.get(), data_.get(), used_);
    data_ = std::move(more);
  }
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

// What every band reads: the channels' snapshots, the line's rules and the
// export's range.
struct LevelSource {
  std::vector<TrsSnapshot> snaps;
  const CsvLine& line;
  Range whole;
};

// A band's stop: the export cancelled, or the band no longer wanted.
struct BandStop {
  Workspace& ws;
  std::stop_token stop;
  bool requested() const { return stop.stop_requested() || ws.jobs().export_cancel_requested(); }
};

// The rows after the first: each merges the changes at its sample, then
// `write_row` writes it.
template <class Out, class WriteRow>
Outcome merge_rows(const BandStop& stop, Out& out, Progress* progress, Range whole, Range band,
                   std::vector<ChannelCursor>& cursors, LevelCells& cells, NextChange& next, WriteRow&& write_row) {
  const uint64_t span = static_cast<uint64_t>(whole.end) - static_cast<uint64_t>(whole.start);
  for (uint64_t rows = 1;; ++rows) {
    const int64_t at = next.top_sample();
    if (at == kNone) break;
    do {
      const uint32_t ch = next.top();
      ChannelCursor& c = cursors[ch];
      c.apply();
      cells.set(ch, c.level, cursors);
      next.update(ch, c.next_sample());
    } while (next.top_sample() == at);
    write_row(at);
    if (rows % 512 == 0) {
      if (stop.requested()) return std::string("cancelled");
      if (out.failed()) return std::nullopt;  // the file's error is the outcome
      const uint64_t done = at > whole.start ? static_cast<uint64_t>(at) - static_cast<uint64_t>(whole.start) : 0;
      if (progress) progress->set(percent(done, span));
    }
  }
  if (band.end == whole.end && whole.start < whole.end) write_row(whole.end);
  return std::nullopt;
}

// The rows of changes in `band`; the first band also writes the row at the
// range start (with the changes there) and the last the row at its end.
template <class Out>
Outcome format_band(const LevelSource& src, Range band, Out& out, Progress* progress, const BandStop& stop) {
  const CsvLine& line = src.line;
  std::vector<ChannelCursor> cursors;
  cursors.reserve(src.snaps.size());
  for (const auto& s : src.snaps) cursors.emplace_back(s, band);
  const bool first = band.start == src.whole.start;
  if (first)
    for (auto& c : cursors)
      if (c.next_sample() == band.start) c.apply();
  LevelCells cells(line, cursors);
  NextChange next(cursors, band);

  auto general_row = [&](int64_t at) {
    const size_t room = kMaxPositionCell + cells.copied();
    if (room > Out::kMaxRoom) {
      char pos[kMaxPositionCell];
      out.append(std::string_view(pos, static_cast<size_t>(line.write_position(at, pos) - pos)));
      out.append(cells.text());
      return;
    }
    char* at_end = line.write_position(at, out.room(room));
    out.commit(cells.copy_to(at_end));
  };
  // Most exports: times that are whole nanoseconds per sample, no quotes,
  // tails of one length.
  const uint64_t ns_per_sample = line.plain_ns_per_sample(src.whole.start, src.whole.end);
  const size_t room = kMaxPositionCell + cells.copied();
  if (ns_per_sample == 0 || !cells.patchable() || room > Out::kMaxRoom ||
      static_cast<uint64_t>(src.whole.end) >= RisingTimes::kRisingBelow / ns_per_sample) {
    if (first) general_row(band.start);
    return merge_rows(stop, out, progress, src.whole, band, cursors, cells, next, general_row);
  }
  RisingTimes times(line.decimal_comma() ? ',' : '.');
  auto plain_row = [&](int64_t at) __attribute__((always_inline)) {
    char* at_end = times.write(static_cast<uint64_t>(at) * ns_per_sample, out.room(room));
    out.commit(cells.copy_to(at_end));
  };
  if (first) plain_row(band.start);
  return merge_rows(stop, out, progress, src.whole, band, cursors, cells, next, plain_row);
}

// Bands of about `band_rows` transitions over all channels, cut at chunk
// starts (the chunk index tells how many transitions each holds): the
// bands' first samples after the range start, ascending.
std::vector<int64_t> band_starts(const std::vector<TrsSnapshot>& snaps, Range r, uint64_t band_rows) {
  std::vector<std::pair<int64_t, uint64_t>> chunks;  // first sample in the range, transitions
  for (const auto& s : snaps) {
    const size_t n = s.chunk_count();
    for (size_t c = s.chunks_ending_below(r.start); c < n; ++c) {
      const auto& idx = s.index(c);
      if (idx.first_sample >= static_cast<uint64_t>(std::max<int64_t>(r.end, 0))) break;
      chunks.emplace_back(std::max(static_cast<int64_t>(idx.first_sample), r.start),
                          s.transitions_before(c + 1) - idx.first_transition);
    }
  }
  std::sort(chunks.begin(), chunks.end());
  std::vector<int64_t> starts;
  uint64_t sum = 0;
  for (const auto& [at, count] : chunks) {
    if (sum >= band_rows && at > (starts.empty() ? r.start : starts.back())) {
      starts.push_back(at);
      sum = 0;
    }
    sum += count;
  }
  return starts;
}

// At most the rows of a band: its transitions on every channel, counted over
// the chunks it touches, and the first and last row.
uint64_t band_row_bound(const std::vector<TrsSnapshot>& snaps, Range band) {
  uint64_t rows = 2;
  for (const auto& s : snaps) {
    const size_t n = s.chunk_count();
    const size_t first = s.chunks_ending_below(band.start);
    const size_t last = std::min(n, s.chunks_ending_below(band.end) + 1);
    if (first < last) rows += s.transitions_before(last) - s.transitions_before(first);
  }
  return rows;
}

}  // namespace

Outcome write_levels(Workspace& ws, CsvFile& file, CsvLine& line, Range r, const ExportOptions& o, Progress& progress,
                     LevelWork work) {
  const auto session = ws.capture().session();
  if (!session) return std::string("this workspace has no data");
  LevelSource src{{}, line, r};
  line.clear();
  line.push_cell(line.state_mode() ? "Sample" : "Time");
  for (uint16_t ch : o.channels) {
    if (ch >= session->stores.size()) continue;
    src.snaps.push_back(session->stores[ch]->snapshot());
    line.push_cell(channel_name(ws, ch));
  }
  if (src.snaps.empty()) return std::string("no channel selected");
  file.line(line.text());

  // The longest row, for the bands' buffers.
  const size_t row_room = kMaxPositionCell + 3 * LevelCells::kPiece + src.snaps.size() * (line.separator().size() + 3);
  const uint64_t band_rows = work.band_rows != 0 ? work.band_rows : std::max<uint64_t>(4096, (4u << 20) / row_room);
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned helpers = std::min(work.workers, cores > 1 ? cores - 1 : 0u);
  std::vector<int64_t> cuts = helpers == 0 ? std::vector<int64_t>{} : band_starts(src.snaps, r, band_rows);
  if (cuts.empty()) return format_band(src, r, file, &progress, BandStop{ws, {}});

  // Bands formatted by a few threads, handed to the file in order; a
  // thread starts a band only while fewer than `ahead` wait to be written.
  cuts.insert(cuts.begin(), r.start);
  cuts.push_back(r.end);
  const size_t bands = cuts.size() - 1;
  const unsigned workers = std::min<unsigned>(helpers, static_cast<unsigned>(bands));
  const size_t ahead = workers + 1;
  struct Slot {
    CsvFile::Piece piece;
    Outcome outcome;
    bool done = false;
  };
  std::vector<Slot> slots(bands);
  std::mutex lock;
  std::condition_variable_any changed;
  size_t taken = 0, written = 0;
  auto work_loop = [&](std::stop_token stop) {
    const BandStop band_stop{ws, stop};
    for (;;) {
      size_t k;
      {
        std::unique_lock g(lock);
        if (!changed.wait(g, stop, [&] { return taken == bands || taken < written + ahead; })) return;
        if (taken == bands) return;
        k = taken++;
      }
      const Range band{cuts[k], cuts[k + 1]};
      // Whole MiB, so that pieces written before fit later bands.
      const size_t want = (band_row_bound(src.snaps, band) * row_room + (1u << 20) - 1) & ~size_t{(1u << 20) - 1};
      BandOut out(file.reuse(want), want);
      Outcome outcome = format_band(src, band, out, nullptr, band_stop);
      std::lock_guard g(lock);
      slots[k].piece = out.release();
      slots[k].outcome = std::move(outcome);
      slots[k].done = true;
      changed.notify_all();
    }
  };
  Outcome result;
  {
    std::vector<std::jthread> pool;
    try {
      for (unsigned i = 0; i < workers; ++i) pool.emplace_back(work_loop);
    } catch (const std::system_error&) {
      if (pool.empty()) return format_band(src, r, file, &progress, BandStop{ws, {}});  // no thread to be had
    }
    const uint64_t span = static_cast<uint64_t>(r.end) - static_cast<uint64_t>(r.start);
    for (size_t k = 0; k < bands; ++k) {
      Slot slot;
      {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return slots[k].done; });
        slot = std::move(slots[k]);
      }
      if (slot.outcome) {
        result = std::move(slot.outcome);
        break;
      }
      file.hand_over(std::move(slot.piece));
      {
        std::lock_guard g(lock);
        written = k + 1;
        changed.notify_all();
      }
      if (ws.jobs().export_cancel_requested()) {
        result = std::string("cancelled");
        break;
      }
      if (file.failed()) break;  // the file's error is the outcome
      progress.set(percent(static_cast<uint64_t>(cuts[k + 1]) - static_cast<uint64_t>(r.start), span));
    }
    for (auto& t : pool) t.request_stop();
  }  // joins the pool
  return result;
}

}  // namespace quarvel::csv_export
