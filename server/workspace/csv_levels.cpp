// Level rows: the channels' transitions are read in batches, merged by a
// tree of minima (a change costs log2(channels) steps), and each row is
// its position cell followed by a prebuilt tail of level cells that a change
// patches in place.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "trs/trs_iter.h"
#include "workspace/csv_file.h"
#include "workspace/csv_line.h"
#include "workspace/csv_rows.h"
#include "workspace/workspace.h"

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

// The rows after the first: each merges the changes at its sample, then
// `write_row` writes it.
template <class WriteRow>
Outcome merge_rows(Workspace& ws, CsvFile& file, Progress& progress, Range r, std::vector<ChannelCursor>& cursors,
                   LevelCells& cells, NextChange& next, WriteRow&& write_row) {
  const uint64_t span = static_cast<uint64_t>(r.end) - static_cast<uint64_t>(r.start);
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
      if (ws.export_cancel_requested()) return std::string("cancelled");
      if (file.failed()) return std::nullopt;  // the file's error is the outcome
      const uint64_t done = at > r.start ? static_cast<uint64_t>(at) - static_cast<uint64_t>(r.start) : 0;
      progress.set(percent(done, span));
    }
  }
  if (r.start < r.end) write_row(r.end);
  return std::nullopt;
}

}  // namespace

Outcome write_levels(Workspace& ws, CsvFile& file, CsvLine& line, Range r, const ExportOptions& o, Progress& progress) {
  const auto session = ws.session();
  if (!session) return std::string("this workspace has no data");
  std::vector<ChannelCursor> cursors;
  line.clear();
  line.push_cell(line.state_mode() ? "Sample" : "Time");
  for (uint16_t ch : o.channels) {
    if (ch >= session->stores.size()) continue;
    cursors.emplace_back(session->stores[ch]->snapshot(), r);
    line.push_cell(ws.channel_name(ch));
  }
  if (cursors.empty()) return std::string("no channel selected");
  file.line(line.text());

  for (auto& c : cursors)
    if (c.next_sample() == r.start) c.apply();
  LevelCells cells(line, cursors);
  NextChange next(cursors, r);

  auto general_row = [&](int64_t at) {
    const size_t room = kMaxPositionCell + cells.copied();
    if (room > CsvFile::kBuffer) {
      char pos[kMaxPositionCell];
      file.append(std::string_view(pos, static_cast<size_t>(line.write_position(at, pos) - pos)));
      file.append(cells.text());
      return;
    }
    char* out = line.write_position(at, file.room(room));
    file.commit(cells.copy_to(out));
  };
  // Most exports: times that are whole nanoseconds per sample, no quotes,
  // tails of one length.
  const uint64_t ns_per_sample = line.plain_ns_per_sample(r.start, r.end);
  const size_t room = kMaxPositionCell + cells.copied();
  if (ns_per_sample == 0 || !cells.patchable() || room > CsvFile::kBuffer ||
      static_cast<uint64_t>(r.end) >= RisingTimes::kRisingBelow / ns_per_sample) {
    general_row(r.start);
    return merge_rows(ws, file, progress, r, cursors, cells, next, general_row);
  }
  RisingTimes times(line.decimal_comma() ? ',' : '.');
  auto plain_row = [&](int64_t at) __attribute__((always_inline)) {
    char* out = times.write(static_cast<uint64_t>(at) * ns_per_sample, file.room(room));
    file.commit(cells.copy_to(out));
  };
  plain_row(r.start);
  return merge_rows(ws, file, progress, r, cursors, cells, next, plain_row);
}

}  // namespace quarvel::csv_export
