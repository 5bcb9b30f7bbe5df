// Decoder rows: the selected instances' entries merged by position; entries
// of one position share rows, each in the first row whose column is free.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "workspace/csv_file.h"
#include "workspace/csv_line.h"
#include "workspace/csv_rows.h"
#include "workspace/workspace.h"

namespace quarvel::csv_export {
namespace {

// The read position in one instance's list and the slots it owns in a row, from first_column up to
// but not including first_column + columns. index is the entry currently copied into heads.
struct InstanceCursor {
  std::shared_ptr<script::DecoderOutput> output;
  std::vector<uint16_t> channels;  // column channels ("raw" with two or more)
  size_t first_column = 0;
  size_t columns = 1;
  size_t index = 0;
  uint64_t count = 0;
};

// One entry: its position, its column and its cells.
struct Entry {
  int64_t position = 0;
  size_t column = 0;
  std::string cells[2];
};

std::string hex_cell(uint8_t v) { return fmt::format("0x{:02X}", v); }

// The entry at the cursor's index, copied under its list's lock.
std::optional<Entry> entry_at(const InstanceCursor& c, Source s) {
  switch (s) {
    case Source::raw:
      return c.output->with_items([&](const script::ItemList& l) -> std::optional<Entry> {
        if (c.index >= l.size()) return std::nullopt;
        const auto& it = l.at(c.index);
        Entry e{it.start, 0, {std::string(it.text()), {}}};
        // A channel that is not among the column channels, as when that list is empty, leaves the
        // entry in column 0.
        auto k = std::find(c.channels.begin(), c.channels.end(), it.channel);
        if (k != c.channels.end()) e.column = static_cast<size_t>(k - c.channels.begin());
        return e;
      });
    case Source::hex:
      return c.output->with_hex([&](const script::HexList& l) -> std::optional<Entry> {
        if (c.index >= l.size()) return std::nullopt;
        return Entry{l[c.index].start, 0, {hex_cell(l[c.index].value), {}}};
      });
    case Source::packets:
      return c.output->with_packets([&](const std::vector<script::Packet>& l) -> std::optional<Entry> {
        if (c.index >= l.size()) return std::nullopt;
        return Entry{l[c.index].start, 0, {l[c.index].title, l[c.index].content}};
      });
  }
  return std::nullopt;
}

}  // namespace

// Merges the lists with one copied entry per instance in heads: each round finds the smallest
// position, gathers every entry there into pending rows, then writes or drops them. Returns
// nothing on success, else the error text.
Outcome write_decoded(Workspace& ws, CsvFile& file, CsvLine& line, Range r, const ExportOptions& o, Source src,
                      Progress& progress) {
  const auto all = ws.scripts().decoder_outputs();
  std::vector<std::pair<std::string, InstanceCursor>> cursors;
  // Column order follows o.instances. An id without an output is skipped, and a repeated id
  // repeats its columns.
  for (uint32_t id : o.instances)
    for (const auto& d : all)
      if (d.id == id) {
        cursors.push_back({d.name, InstanceCursor{d.output}});
        break;
      }
  if (cursors.empty()) return std::string("no protocol selected");

  uint64_t total = 0;
  size_t columns = 0;
  for (auto& [name, c] : cursors) {
    switch (src) {
      case Source::raw:
        c.count = c.output->with_items([&](const script::ItemList& l) {
          // The set gives the column channels in ascending order. Items on channels 5, 2 and 5
          // give columns 2 and 5; items on channel 5 alone leave channels empty and share one
          // column.
          std::set<uint16_t> seen;
          for (auto k = l.cursor_at(0); l.valid(k); l.advance(k)) seen.insert(l.get(k).channel);
          if (seen.size() >= 2) c.channels.assign(seen.begin(), seen.end());
          return static_cast<uint64_t>(l.size());
        });
        break;
      case Source::hex: c.count = c.output->hex_count(); break;
      case Source::packets: c.count = c.output->packet_count(); break;
    }
    c.columns = std::max<size_t>(1, c.channels.size());
    // Instances with 2, 1 and 3 columns start at slots 0, 2 and 3, and a row has 6 slots.
    c.first_column = columns;
    columns += c.columns;
    total += c.count;
  }
  const size_t cells_per_slot = src == Source::packets ? 2 : 1;

  line.clear();
  line.push_cell(line.state_mode() ? "Sample" : "Time");
  for (const auto& [name, c] : cursors) {
    auto head = [&](const std::string& text) {
      line.push_cell(text);
      if (src == Source::packets) line.push_cell("DATA");
    };
    if (c.channels.empty()) {
      head(name);
    } else {
      for (uint16_t ch : c.channels) head(name + " " + ws.channel_name(ch));
    }
  }
  file.line(line.text());

  // Pending rows: per slot the entry's cells, or nothing.
  std::vector<std::vector<std::optional<Entry>>> pending;
  std::vector<std::optional<Entry>> heads(cursors.size());
  for (size_t i = 0; i < cursors.size(); ++i) heads[i] = entry_at(cursors[i].second, src);
  uint64_t consumed = 0, since = 0;
  for (;;) {
    std::optional<int64_t> at;
    for (const auto& h : heads)
      if (h && (!at || h->position < *at)) at = h->position;
    if (!at) break;
    for (size_t i = 0; i < cursors.size(); ++i) {
      auto& c = cursors[i].second;
      while (heads[i] && heads[i]->position == *at) {
        const size_t slot = c.first_column + std::min(heads[i]->column, c.columns - 1);
        // Two entries of slot 0 and one of slot 2 at the same position make two rows: the first
        // holds slots 0 and 2, the second only slot 0.
        auto row = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return !p[slot]; });
        if (row == pending.end()) row = pending.emplace(pending.end(), columns);
        (*row)[slot] = std::move(heads[i]);
        // The index must advance before entry_at() reads again. That read also replaces the
        // moved-from head, with nothing at the end of the list.
        ++c.index;
        ++consumed;
        ++since;
        heads[i] = entry_at(c, src);
      }
    }
    // Entries outside the range are consumed all the same, so consumed can reach total, which
    // counts whole lists.
    if (r.start <= *at && *at < r.end) {
      for (const auto& row : pending) {
        line.clear();
        line.push_position(*at);
        // A free slot still writes its empty cells, which keeps later columns under their
        // headings.
        for (const auto& slot : row)
          for (size_t k = 0; k < cells_per_slot; ++k) line.push_cell(slot ? std::string_view(slot->cells[k]) : "");
        file.line(line.text());
      }
    }
    pending.clear();
    // One position can add several entries at once, so since may jump past 512 without ever
    // equalling it.
    if (since >= 512) {
      if (ws.export_cancel_requested()) return std::string("cancelled");
      progress.set(percent(consumed, total));
      since = 0;
    }
  }
  return std::nullopt;
}

}  // namespace quarvel::csv_export
