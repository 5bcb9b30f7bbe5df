// Decoder rows: the selected instances' entries merged by position; entries
// of one position share rows, each in the first row whose column is free.
// Each list is read from one snapshot, taken when the export starts, so the
// file holds the output of one moment while decoders go on; entries are
// copied a batch at a time into text kept per cursor, and rows are written
// straight into the file's block, so nothing is allocated per entry.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/csv_file.h"
#include "export/csv_line.h"
#include "export/csv_rows.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"

namespace quarvel::csv_export {
namespace {

// The cells of an entry: offsets into its holder's text.
struct Cells {
  size_t at[2] = {0, 0};
  size_t len[2] = {0, 0};
};

struct Entry {
  int64_t position = 0;
  size_t column = 0;
  Cells cells;
};

// One instance's entries, read ahead a batch at a time.
class InstanceCursor {
 public:
  static constexpr size_t kBatch = 256;

  InstanceCursor(std::string name, std::shared_ptr<script::DecoderOutput> output, Source src)
      : name(std::move(name)), output_(std::move(output)), src_(src) {}

  std::string name;
  std::vector<uint16_t> channels;  // column channels ("raw" with two or more)
  size_t first_column = 0;
  size_t columns = 1;
  uint64_t count = 0;

  // Counts the entries and finds the column channels.
  void survey() {
    switch (src_) {
      case Source::raw: {
        items_ = output_->items_snapshot();
        const auto& l = items_;
        auto seen = std::make_unique<std::bitset<65536>>();
        for (auto k = l.cursor_at(0); l.valid(k); l.advance(k)) seen->set(l.get(k).channel);
        if (seen->count() >= 2)
          for (size_t ch = 0; ch < seen->size(); ++ch)
            if (seen->test(ch)) channels.push_back(static_cast<uint16_t>(ch));
        count = l.size();
        break;
      }
      case Source::hex:
        hex_ = output_->hex_snapshot();
        count = hex_.size();
        break;
      case Source::packets:
        packets_ = output_->packets_snapshot();
        count = packets_.size();
        break;
    }
    columns = std::max<size_t>(1, channels.size());
  }

  // The pending entry, none when the list is done.
  const Entry* head() {
    if (at_ == batch_.size()) refill();
    return at_ < batch_.size() ? &batch_[at_] : nullptr;
  }
  void pop() { ++at_; }
  std::string_view cell(const Entry& e, size_t k) const { return {text_.data() + e.cells.at[k], e.cells.len[k]}; }

 private:
  void add(int64_t position, size_t column, std::string_view a, std::string_view b = {}) {
    Entry e{position, column, {}};
    e.cells.at[0] = text_.size();
    e.cells.len[0] = a.size();
    text_ += a;
    e.cells.at[1] = text_.size();
    e.cells.len[1] = b.size();
    text_ += b;
    batch_.push_back(e);
  }
  // Entries from index_ on; a batch stops early once its text passes a few
  // MiB (texts are bounded by the collectors).
  void refill() {
    batch_.clear();
    text_.clear();
    at_ = 0;
    auto full = [&] { return batch_.size() == kBatch || text_.size() >= (size_t{4} << 20); };
    switch (src_) {
      case Source::raw: {
        const auto& l = items_;
        if (index_ >= l.size()) break;
        for (auto k = l.cursor_at(index_); l.valid(k) && !full(); l.advance(k)) {
          const auto& it = l.get(k);
          size_t column = 0;
          if (!channels.empty()) {
            auto c = std::find(channels.begin(), channels.end(), it.channel);
            if (c != channels.end()) column = static_cast<size_t>(c - channels.begin());
          }
          add(it.start, column, it.text());
        }
        break;
      }
      case Source::hex: {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const auto& l = hex_;
        for (size_t i = index_; i < l.size() && !full(); ++i) {
          const uint8_t v = l[i].value;
          const char cell[4] = {'0', 'x', kDigits[v >> 4], kDigits[v & 15]};
          add(l[i].start, 0, std::string_view(cell, 4));
        }
        break;
      }
      case Source::packets: {
        const auto& l = packets_;
        for (size_t i = index_; i < l.size() && !full(); ++i) add(l[i].start, 0, l[i].title, l[i].content);
        break;
      }
    }
    index_ += batch_.size();
  }

  std::shared_ptr<script::DecoderOutput> output_;
  Source src_;
  script::ItemSnapshot items_;
  script::HexSnapshot hex_;
  script::PacketSnapshot packets_;
  size_t index_ = 0;  // of the first entry not yet in a batch
  std::vector<Entry> batch_;
  size_t at_ = 0;
  std::string text_;
};

// The rows of one position under construction: per row a cell range per
// slot, texts copied into one buffer; reused from position to position.
class PendingRows {
 public:
  PendingRows(size_t slots, size_t cells_per_slot) : slots_(slots), per_slot_(cells_per_slot) {}

  void clear() {
    std::fill(used_.begin(), used_.begin() + static_cast<std::ptrdiff_t>(rows_ * slots_), uint8_t{0});
    rows_ = 0;
    text_.clear();
  }
  // Puts the entry's cells into the first row whose slot is free.
  void place(size_t slot, const InstanceCursor& c, const Entry& e) {
    size_t row = 0;
    while (row < rows_ && used_[row * slots_ + slot]) ++row;
    if (row == rows_) {
      ++rows_;
      if (used_.size() < rows_ * slots_) {
        used_.resize(rows_ * slots_, 0);
        cells_.resize(rows_ * slots_);
      }
    }
    const size_t k = row * slots_ + slot;
    used_[k] = 1;
    for (size_t i = 0; i < per_slot_; ++i) {
      const std::string_view t = c.cell(e, i);
      cells_[k].at[i] = text_.size();
      cells_[k].len[i] = t.size();
      text_ += t;
    }
  }
  size_t rows() const { return rows_; }
  // Cell `i` of a slot in a row; empty when the slot is free.
  std::string_view cell(size_t row, size_t slot, size_t i) const {
    const size_t k = row * slots_ + slot;
    if (!used_[k]) return {};
    return {text_.data() + cells_[k].at[i], cells_[k].len[i]};
  }
  size_t slots() const { return slots_; }
  size_t cells_per_slot() const { return per_slot_; }

 private:
  size_t slots_;
  size_t per_slot_;
  size_t rows_ = 0;
  std::vector<uint8_t> used_;
  std::vector<Cells> cells_;
  std::string text_;
};

// One row: the position and every slot's cells, into the file's block (or
// through the line when the row is longer than a block).
void write_row(CsvFile& file, CsvLine& line, const PendingRows& p, size_t row, int64_t at) {
  const std::string_view sep = line.separator();
  size_t room = kMaxPositionCell + 2;
  for (size_t s = 0; s < p.slots(); ++s)
    for (size_t i = 0; i < p.cells_per_slot(); ++i) room += sep.size() + CsvLine::cell_room(p.cell(row, s, i));
  if (room > CsvFile::kMaxRoom) {
    line.clear();
    line.push_position(at);
    for (size_t s = 0; s < p.slots(); ++s)
      for (size_t i = 0; i < p.cells_per_slot(); ++i) line.push_cell(p.cell(row, s, i));
    file.line(line.text());
    return;
  }
  char* out = line.write_position(at, file.room(room));
  for (size_t s = 0; s < p.slots(); ++s)
    for (size_t i = 0; i < p.cells_per_slot(); ++i) {
      std::memcpy(out, sep.data(), sep.size());
      out = line.write_cell(p.cell(row, s, i), out + sep.size());
    }
  std::memcpy(out, "\r\n", 2);
  file.commit(out + 2);
}

}  // namespace

Outcome write_decoded(Workspace& ws, CsvFile& file, CsvLine& line, Range r, const ExportOptions& o, Source src,
                      Progress& progress) {
  const auto all = ws.scripts().decoder_outputs();
  std::vector<InstanceCursor> cursors;
  for (uint32_t id : o.instances)
    for (const auto& d : all)
      if (d.id == id) {
        cursors.emplace_back(d.name, d.output, src);
        break;
      }
  if (cursors.empty()) return std::string("no protocol selected");

  uint64_t total = 0;
  size_t columns = 0;
  for (auto& c : cursors) {
    c.survey();
    c.first_column = columns;
    columns += c.columns;
    total += c.count;
  }
  const size_t cells_per_slot = src == Source::packets ? 2 : 1;

  line.clear();
  line.push_cell(line.state_mode() ? "Sample" : "Time");
  for (const auto& c : cursors) {
    auto head = [&](const std::string& text) {
      line.push_cell(text);
      if (src == Source::packets) line.push_cell("DATA");
    };
    if (c.channels.empty()) {
      head(c.name);
    } else {
      for (uint16_t ch : c.channels) head(c.name + " " + channel_name(ws, ch));
    }
  }
  file.line(line.text());

  PendingRows pending(columns, cells_per_slot);
  uint64_t consumed = 0, since = 0;
  for (;;) {
    std::optional<int64_t> at;
    for (auto& c : cursors)
      if (const Entry* h = c.head(); h && (!at || h->position < *at)) at = h->position;
    if (!at) break;
    for (auto& c : cursors) {
      for (const Entry* h = c.head(); h && h->position == *at; h = c.head()) {
        pending.place(c.first_column + std::min(h->column, c.columns - 1), c, *h);
        c.pop();
        ++consumed;
        ++since;
      }
    }
    if (r.start <= *at && *at < r.end)
      for (size_t row = 0; row < pending.rows(); ++row) write_row(file, line, pending, row, *at);
    pending.clear();
    if (since >= 512) {
      if (ws.jobs().export_cancel_requested()) return std::string("cancelled");
      if (file.failed()) return std::nullopt;  // the file's error is the outcome
      progress.set(percent(consumed, total));
      since = 0;
    }
  }
  return std::nullopt;
}

}  // namespace quarvel::csv_export
