/*
 * Exports a workspace's channel levels or decoder results as CSV. export_csv() waits until the
 * decoders are quiet, has write_csv() fill a ".part" file next to the target, and renames it once
 * that succeeds. write_csv() fixes the sample range and picks one of two writers, both of which
 * merge several sorted sources by smallest position through cursors. Rows pass through CsvFile's
 * buffer, whose first write error surfaces only in finish(), so success is known only after that
 * call. Both writers poll for cancellation and report progress as they go.
 */
#include "workspace/csv_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "protocol/server_msg.h"
#include "trs/trs_iter.h"
#include "workspace/csv_line.h"
#include "workspace/workspace.h"

namespace quarvel::csv_export {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

// The file behind a buffer large enough that writes are few; the first
// error sticks.
class CsvFile {
 public:
  static constexpr size_t kBuffer = size_t{1} << 20;
  explicit CsvFile(int fd) : fd_(fd), buf_(new char[kBuffer]) {}
  ~CsvFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  void line(std::string_view text) {
    // A line that can never fit goes straight to the file. The buffer is drained first so that
    // earlier lines stay ahead of it.
    if (text.size() + 2 > kBuffer) {
      drain();
      put(text.data(), text.size());
      put("\r\n", 2);
      return;
    }
    char* at = room(text.size() + 2);
    std::memcpy(at, text.data(), text.size());
    std::memcpy(at + text.size(), "\r\n", 2);
    used_ += text.size() + 2;
  }
  // Room for `n` (at most kBuffer) bytes at the end of the buffer; `commit`
  // then says where the written bytes end.
  char* room(size_t n) {
    // Draining moves the write point back to the start of the buffer, so a pointer from an earlier
    // room() call must not be used after another one.
    if (used_ + n > kBuffer) drain();
    return buf_.get() + used_;
  }
  void commit(const char* end) { used_ = static_cast<size_t>(end - buf_.get()); }
  // The error text, or none once everything reached the file.
  std::optional<std::string> finish() {
    drain();
    if (!error_ && fd_ >= 0 && ::close(fd_) != 0) error_ = errno_text(errno);
    fd_ = -1;
    return error_;
  }

 private:
  // used_ is reset even after an error: later text is then dropped, and writers can carry on
  // without checking until finish() reports it.
  void drain() {
    put(buf_.get(), used_);
    used_ = 0;
  }
  void put(const char* p, size_t n) {
    // write() may take only part of the bytes, so the loop continues from where it stopped, and a
    // call interrupted by a signal is repeated.
    while (n > 0 && !error_) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        error_ = errno_text(errno);
        return;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

  int fd_;
  std::unique_ptr<char[]> buf_;
  size_t used_ = 0;
  std::optional<std::string> error_;
};

// io_progress for "export": sent when it reaches the total, else at most
// every 100 ms.
class Progress {
 public:
  explicit Progress(Workspace& ws) : ws_(ws) {}
  void start() { send(0); }
  void set(uint32_t done) {
    done = std::min<uint32_t>(done, 100);
    const auto now = Clock::now();
    if (done >= 100 || now - last_ >= std::chrono::milliseconds(100)) send(done);
  }

 private:
  void send(uint32_t done) {
    // Stamped on each message, so the 0 from start() also begins a 100 ms wait.
    last_ = Clock::now();
    ws_.send(server_msg_to_json(server_msg::IoProgress{"export", done, 100}));
  }
  Workspace& ws_;
  Clock::time_point last_{};
};

// part × 100 ÷ whole without overflow, capped at 100; 100 for an empty whole.
uint32_t percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return 100;
  // The product is formed in 128 bits because part × 100 can exceed 64 bits for large sample
  // numbers. The division rounds down: 2 of 3 gives 66.
  const unsigned __int128 p = static_cast<unsigned __int128>(part) * 100 / whole;
  return static_cast<uint32_t>(std::min<unsigned __int128>(p, 100));
}

// Sample bounds with start <= end, as export_range() orders them. Transitions and decoder entries
// at end itself are left out, though the level export closes with a row there.
struct Range {
  int64_t start = 0;
  int64_t end = 0;
};

// Takes the range between two markers, in either order: markers at 900 and 200 give 200 to 900. An
// unset or unknown marker falls back to 0 for the start and to the last sample for the end, which
// is 0 without a session.
Range export_range(const Workspace& ws, const ExportOptions& o) {
  const auto session = ws.session();
  const int64_t length = session ? static_cast<int64_t>(session->status->last_sample.load()) : 0;
  const Annotations a = ws.annotations().copy();
  auto marker = [&](std::optional<uint32_t> id) -> std::optional<int64_t> {
    if (!id) return std::nullopt;
    for (const auto& m : a.markers)
      if (m.id == *id) return m.sample;
    return std::nullopt;
  };
  const int64_t from = marker(o.from_marker).value_or(0);
  const int64_t to = marker(o.to_marker).value_or(length);
  return {std::min(from, to), std::max(from, to)};
}

// Levels.

constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

// One channel's transitions before the range end, read ahead a batch at a
// time so that the row loop only steps through an array.
struct ChannelCursor {
  static constexpr size_t kBatch = 1024;
  std::string name;
  TrsIter it;
  int64_t end = 0;
  bool level = false;
  bool exhausted = false;
  std::vector<std::pair<int64_t, bool>> ahead;
  size_t at = 0;

  // The sample of the pending transition, kNone when nothing is left.
  int64_t next_sample() const { return at < ahead.size() ? ahead[at].first : kNone; }
  // Applies the pending transition and moves to the next one.
  void apply() {
    // Needs a pending transition, so next_sample() must not be kNone. Refilling as soon as the
    // batch is used up means that an empty batch can only mean the end.
    level = ahead[at].second;
    if (++at == ahead.size()) refill();
  }
  void refill() {
    ahead.clear();
    at = 0;
    while (!exhausted && ahead.size() < kBatch) {
      auto t = it.next();
      if (!t) {
        exhausted = true;
      } else if (!t->initial) {
        // Transitions come in sample order, so the first one at or past the end finishes the
        // channel. Initial entries state a level rather than a change and are skipped.
        if (static_cast<int64_t>(t->sample) < end) ahead.emplace_back(static_cast<int64_t>(t->sample), t->level);
        else exhausted = true;
      }
    }
  }
};

// Sets up a cursor whose level is the one in force just before the range and whose batch holds the
// first transitions from its start on.
ChannelCursor channel_cursor(std::string name, const TrsSnapshot& snap, Range r) {
  ChannelCursor c{.name = std::move(name), .it = TrsIter(snap), .end = r.end, .ahead = {}};
  c.ahead.reserve(ChannelCursor::kBatch);
  c.it.seek(r.start);
  if (auto before = c.it.prev()) {
    c.level = before->level;
    // Undoes the step back, so that reading ahead does not deliver the earlier transition as a
    // change.
    c.it.next();
  } else {
    // With nothing before the start, the level comes from the first entry of a fresh iterator, or
    // from the snapshot when there is no entry. A separate iterator leaves the cursor's own place
    // untouched.
    TrsIter first(snap);
    auto f = first.next();
    c.level = f ? f->level : snap.initial_level();
  }
  // Must follow the assignment of end and the seek, since refill() relies on both.
  c.refill();
  return c;
}

// Everything of a level row after its position cell: a separator and a level
// cell per channel, then CR LF. A level change rewrites one digit in place
// unless the separator is itself a digit (then the cells differ in length).
class LevelCells {
 public:
  // Keeps a reference to the line, which must outlive this object.
  LevelCells(const CsvLine& line, const std::vector<ChannelCursor>& cursors) : line_(line) {
    patchable_ = !(line.separator() == "0" || line.separator() == "1");
    rebuild(cursors);
  }
  // The cursor's level must already be updated: rebuilding reads it from the cursors and ignores
  // high.
  void set(size_t channel, bool high, const std::vector<ChannelCursor>& cursors) {
    if (patchable_) text_[digit_at_[channel]] = high ? '1' : '0';
    else rebuild(cursors);
  }
  std::string_view text() const { return text_; }

 private:
  void rebuild(const std::vector<ChannelCursor>& cursors) {
    text_.clear();
    digit_at_.clear();
    for (const auto& c : cursors) {
      text_ += line_.separator();
      // Noted after the separator, so it is the offset of the level cell itself, which set()
      // overwrites.
      digit_at_.push_back(text_.size());
      text_ += line_.level_cell(c.level);
    }
    text_ += "\r\n";
  }
  const CsvLine& line_;
  bool patchable_ = true;
  std::string text_;
  std::vector<size_t> digit_at_;
};

// Writes one row for the range start, one for each sample where a selected channel changes, and
// one for the end. For 100 to 200 with channel A changing at 100 and 150 and B at 150, the rows
// are 100, 150 and 200; the row at 150 shows both changes.
Outcome write_levels(Workspace& ws, CsvFile& file, CsvLine& line, Range r, const ExportOptions& o, Progress& progress) {
  const auto session = ws.session();
  if (!session) return std::string("this workspace has no data");
  std::vector<ChannelCursor> cursors;
  for (uint16_t ch : o.channels) {
    // A channel number without a store is passed over; the export fails only if no channel is
    // left.
    if (ch >= session->stores.size()) continue;
    cursors.push_back(channel_cursor(ws.channel_name(ch), session->stores[ch]->snapshot(), r));
  }
  if (cursors.empty()) return std::string("no channel selected");

  line.clear();
  line.push_cell(line.state_mode() ? "Sample" : "Time");
  for (const auto& c : cursors) line.push_cell(c.name);
  file.line(line.text());

  // A change exactly at the start belongs in the first row. Left pending, it would produce a
  // second row for the same sample.
  for (auto& c : cursors)
    if (c.next_sample() == r.start) c.apply();
  LevelCells cells(line, cursors);
  const size_t row_room = kMaxPositionCell + cells.text().size();
  auto write_row = [&](int64_t at) {
    const std::string_view tail = cells.text();
    // A row larger than the whole buffer is assembled separately. The tail loses its CR LF because
    // line() adds its own.
    if (row_room > CsvFile::kBuffer) {
      char pos[kMaxPositionCell];
      std::string row(pos, line.write_position(at, pos));
      row += tail.substr(0, tail.size() - 2);
      file.line(row);
      return;
    }
    char* out = line.write_position(at, file.room(row_room));
    std::memcpy(out, tail.data(), tail.size());
    file.commit(out + tail.size());
  };
  write_row(r.start);

  // The pending samples side by side, for the smallest-first merge.
  std::vector<int64_t> next(cursors.size());
  for (size_t i = 0; i < cursors.size(); ++i) next[i] = cursors[i].next_sample();
  const uint64_t span = static_cast<uint64_t>(r.end) - static_cast<uint64_t>(r.start);
  for (uint64_t rows = 1;; ++rows) {
    int64_t at = kNone;
    // An exhausted channel holds kNone, the largest value, so it never wins the minimum while
    // another has a transition left.
    for (int64_t n : next) at = std::min(at, n);
    if (at == kNone) break;
    for (size_t i = 0; i < cursors.size(); ++i)
      if (next[i] == at) {
        cursors[i].apply();
        // Has to be refreshed after apply(), or the same sample would be chosen again in the next
        // round.
        next[i] = cursors[i].next_sample();
        cells.set(i, cursors[i].level, cursors);
      }
    write_row(at);
    // Cancellation and progress are looked at once per 512 rows to keep the row loop cheap.
    if (rows % 512 == 0) {
      if (ws.export_cancel_requested()) return std::string("cancelled");
      const uint64_t done = at > r.start ? static_cast<uint64_t>(at) - static_cast<uint64_t>(r.start) : 0;
      progress.set(percent(done, span));
    }
  }
  // Shows how long the last levels hold. An empty range already has its only row from the start.
  if (r.start < r.end) write_row(r.end);
  return std::nullopt;
}

// Decoder lists.

enum class Source { raw, hex, packets };

// Walks one decoder instance's list. first_column and columns place it within the shared row, and
// count is the list length taken before the merge, used for progress.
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
        // Only "raw" can fill several columns. An item whose channel has no column of its own goes
        // to the first one.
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

// Writes the selected instances side by side, ordered by position. heads holds the next entry of
// each list; a round consumes all entries at the smallest position, so it always advances by at
// least one entry.
Outcome write_decoded(Workspace& ws, CsvFile& file, CsvLine& line, Range r, const ExportOptions& o, Source src,
                      Progress& progress) {
  const auto all = ws.scripts().decoder_outputs();
  std::vector<std::pair<std::string, InstanceCursor>> cursors;
  // Instances appear in the order they were asked for, and ids without an output are ignored.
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
          // Separate columns are made only when the items use two or more channels; the set sorts
          // these channels and removes duplicates.
          std::set<uint16_t> seen;
          for (auto k = l.cursor_at(0); l.valid(k); l.advance(k)) seen.insert(l.get(k).channel);
          if (seen.size() >= 2) c.channels.assign(seen.begin(), seen.end());
          return static_cast<uint64_t>(l.size());
        });
        break;
      case Source::hex: c.count = c.output->hex_count(); break;
      case Source::packets: c.count = c.output->packet_count(); break;
    }
    // An instance without column channels still takes one slot. If the first has channels 2 and 5
    // and the second none, they own slots 0 to 1 and slot 2.
    c.columns = std::max<size_t>(1, c.channels.size());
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
      // Each packet column gets a second heading, matching the title and content cells written per
      // slot.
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
        // Entries that meet in one slot stack downwards in list order, while other instances fill
        // free slots of the rows already there.
        auto row = std::find_if(pending.begin(), pending.end(), [&](auto& p) { return !p[slot]; });
        if (row == pending.end()) row = pending.emplace(pending.end(), columns);
        (*row)[slot] = std::move(heads[i]);
        // Step first, then read: entry_at() uses the index, and its result replaces the head that
        // was just moved away.
        ++c.index;
        ++consumed;
        ++since;
        heads[i] = entry_at(c, src);
      }
    }
    // Positions before the start or from the end on are read but not written.
    if (r.start <= *at && *at < r.end) {
      for (const auto& row : pending) {
        line.clear();
        line.push_position(*at);
        for (const auto& slot : row)
          for (size_t k = 0; k < cells_per_slot; ++k) line.push_cell(slot ? std::string_view(slot->cells[k]) : "");
        file.line(line.text());
      }
    }
    pending.clear();
    // Counts entries, not rows, and is tested between positions, so a position's rows are never
    // cut apart by a cancel.
    if (since >= 512) {
      if (ws.export_cancel_requested()) return std::string("cancelled");
      progress.set(percent(consumed, total));
      since = 0;
    }
  }
  return std::nullopt;
}

// One counter per decoder output. Comparing whole vectors also notices an output that was added or
// removed between two polls.
std::vector<uint64_t> change_counters(const Workspace& ws) {
  std::vector<uint64_t> out;
  for (const auto& d : ws.scripts().decoder_outputs()) out.push_back(d.output->changes());
  return out;
}

// Complements the counters: a decoder may be running without having changed its output yet. A
// missing flag counts as not running.
bool any_running(const Workspace& ws) {
  for (const auto& d : ws.scripts().decoder_outputs())
    if (d.running && d.running->load()) return true;
  return false;
}

}  // namespace

// Writes the complete file at path and returns nothing on success, else the error text. The file
// may remain after a failure; export_csv() removes it.
Outcome write_csv(Workspace& ws, const std::filesystem::path& path, const ExportOptions& o) {
  const Range r = export_range(ws, o);
  CsvLine line(separator_bytes(o.separator), ws.capture_geometry().sample_rate, ws.is_state_mode(), o.decimal_comma);
  std::optional<Source> src;
  // An unknown source is refused here, before a file is created; "samples" leaves src empty and
  // selects the level writer.
  if (o.source == "raw") src = Source::raw;
  else if (o.source == "hex") src = Source::hex;
  else if (o.source == "packets") src = Source::packets;
  else if (o.source != "samples") return fmt::format("unknown export source \"{}\"", o.source);

  // Created afresh: an existing name or a link in its place is refused.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno_text(errno);
  CsvFile file(fd);
  Progress progress(ws);
  progress.start();
  Outcome out = src ? write_decoded(ws, file, line, r, o, *src, progress) : write_levels(ws, file, line, r, o, progress);
  std::optional<std::string> io = file.finish();
  // The writer's own result, such as a cancel or an empty selection, takes precedence over a write
  // error.
  if (out) return out;
  if (io) return io;
  progress.set(100);
  return std::nullopt;
}

Outcome export_csv(Workspace& ws, const std::filesystem::path& target, const ExportOptions& o, Timing timing) {
  // A cancel request left from an earlier export would otherwise stop this one at its first poll.
  ws.clear_export_cancel();
  if (ws.is_capturing()) return std::string("an acquisition is running: stop it before exporting.");
  if (!target.is_absolute()) return std::string("the export path must be absolute");
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) return std::string("the export path is a folder");

  const auto began = Clock::now();
  std::vector<uint64_t> prev = change_counters(ws);
  // Needs three polls in a row with unchanged counters and no decoder running. Polls that find
  // same, same, changed, same, same, same move stable through 1, 2, 0, 1, 2, 3 and end the wait.
  for (int stable = 0; stable <= 2;) {
    std::this_thread::sleep_for(timing.poll);
    if (ws.export_cancel_requested()) return std::string("cancelled");
    std::vector<uint64_t> now = change_counters(ws);
    stable = now == prev ? (any_running(ws) ? 0 : stable + 1) : 0;
    prev = std::move(now);
    // The time limit applies only while the wait is unfinished, so a third quiet poll still
    // succeeds after it has passed.
    if (stable <= 2 && Clock::now() - began >= timing.give_up)
      return std::string("a protocol is still decoding: wait for it to finish before exporting.");
  }

  // Staying in the target's folder keeps both names on one file system, which rename() needs.
  std::filesystem::path part = target;
  part += ".part";
  // A leftover of an earlier failed export (or a link put there) goes first;
  // unlinking never follows a link.
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return errno_text(errno);
  Outcome out = write_csv(ws, part, o);
  if (out) {
    ::unlink(part.c_str());
    return out;
  }
  // An existing target is replaced in one step, and only by a completely written file.
  if (::rename(part.c_str(), target.c_str()) != 0) return errno_text(errno);
  ws.log(fmt::format("exported {} to {}", o.source, target.string()));
  return std::nullopt;
}

}  // namespace quarvel::csv_export
