// Our own batch forms of the per-call writers: each takes arrays (or a
// table) and writes what a script loop of per-call forms writes.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>

#include "script/decoder/frame_tables.h"
#include "script/decoder/output_writes.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Reply;
using engine::row;
using engine::Value;

namespace {

// The batch forms take as many elements as their shortest array holds:
// `n` becomes that number, none when an argument is no array (the
// exception is then pending).
bool shortest_length(engine::Frame& f, std::initializer_list<const Value*> arrays, uint32_t& n) {
  n = UINT32_MAX;
  for (const Value* arr : arrays) {
    auto len = f.array_length(*arr);
    if (!len) {
      f.throw_error(len.error());
      return false;
    }
    n = std::min(n, static_cast<uint32_t>(std::clamp(*len, 0.0, 4294967295.0)));
  }
  return true;
}

// The elements `from` to n - 1 of each array, converted as numbers, in the
// order given.
bool numbers_of(engine::Frame& f, std::initializer_list<std::pair<const Value*, std::vector<double>*>> columns,
                uint32_t n, uint32_t from = 0) {
  for (auto [arr, out] : columns) {
    if (auto r = f.numbers_of(*arr, n, *out, from); !r) {
      f.throw_error(r.error());
      return false;
    }
  }
  return true;
}

bool texts_of(engine::Frame& f, const Value& arr, uint32_t n, std::vector<std::string>& out) {
  out.clear();
  out.reserve(n);
  for (uint32_t k = 0; k < n; ++k) {
    std::string text;
    if (!text_of(f, f.get_index(arr, k), text)) return false;
    out.push_back(std::move(text));
  }
  return true;
}

// The registered table an id names; null (and thrown, under the native's
// name) when there is none.
const std::vector<TableEntry>* registered_table(engine::Frame& f, DecoderRunState& st, double id, const char* name) {
  if (!(id >= 0 && id < static_cast<double>(st.batch.tables.size()) && id == std::floor(id))) {
    f.throw_error(fmt::format("{}: no table {}", name, id));
    return nullptr;
  }
  return &st.batch.tables[static_cast<size_t>(id)];
}

double index_of(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 4294967295.0); }

// Points of bits sampled at a fixed step: what a loop of
// dec_item_add_sample_point(Math.round(origin + (first + i) * step), bit i ? "1" : "0") adds.
Reply add_bit_points(DecoderRunState& st, double origin, double step, double first, double count_arg, double bits_arg) {
  const int64_t count = std::clamp<int64_t>(to_i64(count_arg), 0, 64);
  const auto bits = static_cast<uint64_t>(to_i64(bits_arg));
  for (int64_t i = 0; i < count; ++i) {
    double offset = (first + static_cast<double>(i)) * step;
    asm("" : "+x"(offset));  // no fused multiply-add: the script's arithmetic, step by step
    add_point(st, to_i64(js_round(origin + offset)), static_cast<uint8_t>((bits >> i) & 1));
  }
  return Reply::undefined();
}

// The spans of a batch: the channels, starts and ends of as many elements
// as the shortest of them and `other` holds (`n`), converted in that order.
bool read_spans(engine::Frame& f, DecoderRunState& st, const Value& channels, const Value& starts, const Value& ends,
                const Value& other, uint32_t& n) {
  auto& b = st.batch;
  return shortest_length(f, {&channels, &starts, &ends, &other}, n) &&
         numbers_of(f, {{&channels, &b.channels}, {&starts, &b.starts}, {&ends, &b.ends}}, n);
}

// Items of one text each: dec_item_new, dec_item_add_content, dec_item_end per element.
Reply add_items(engine::Frame& f, DecoderRunState& st, const Value& channels, const Value& starts, const Value& ends,
                const Value& texts) {
  auto& b = st.batch;
  uint32_t n = 0;
  if (!read_spans(f, st, channels, starts, ends, texts, n) || !texts_of(f, texts, n, b.texts)) return Reply::exception();
  for (uint32_t i = 0; i < n; ++i) {
    new_item(st, b.channels[i], to_i64(b.starts[i]), to_i64(b.ends[i]));
    add_content(st, std::move(b.texts[i]));
    st.end_item();
  }
  return Reply::undefined();
}

Reply add_hex_bytes(engine::Frame& f, DecoderRunState& st, const Value& channels, const Value& starts, const Value& ends,
                    const Value& values) {
  auto& b = st.batch;
  uint32_t n = 0;
  if (!read_spans(f, st, channels, starts, ends, values, n) || !numbers_of(f, {{&values, &b.values}}, n))
    return Reply::exception();
  for (uint32_t i = 0; i < n; ++i) add_hex(st, b.channels[i], to_i64(b.starts[i]), to_i64(b.ends[i]), to_i64(b.values[i]));
  return Reply::undefined();
}

// The texts of a table by the keys at a stride, joined: a packet's text of
// its words without a script loop over them.
using LaterNumber = engine::Later<double>;

Reply texts_join(const Args& a, DecoderRunState& st, const TableArg& table, const Value& keys, LaterNumber from_arg,
                 LaterNumber step_arg, LaterNumber count_arg, engine::Later<std::string> separator_arg) {
  engine::Frame& f = a.frame();
  // A registered table: its entries' packet texts.
  const std::vector<TableEntry>* registered = nullptr;
  if (table.id && !(registered = registered_table(f, st, *table.id, "texts_join"))) return Reply::exception();
  if (!keys.is_array()) return f.throw_error("Error converting from js 'object' into type 'array'");
  auto args = engine::read(from_arg, step_arg, count_arg, separator_arg);
  if (!args) return Reply::exception();
  const auto& [from_v, step_v, count_v, separator] = *args;
  auto len = f.to_number(f.get(keys, "length"));
  if (!len) return f.throw_error(len.error());
  // At most one text per key: a stride of 0 repeats one.
  const double from = std::floor(index_of(from_v)), step = std::floor(index_of(step_v)),
               count = std::min(std::floor(index_of(count_v)), *len);
  std::string out, text;
  // Room for short texts, so that joining them does not grow it step by step.
  if (count > 0) out.reserve(static_cast<size_t>(std::min(count, 4096.0)) * (separator.size() + 8));
  if (registered) {
    // No script runs between the keys of a registered table: they are read at once.
    double n = 0;
    if (count > 0 && from < *len) n = step == 0 ? count : std::min(count, std::floor((*len - 1 - from) / step) + 1);
    std::vector<double> k;  // its own: a key's conversion may run a script that joins too
    if (auto r = f.numbers_at(keys, from, step, static_cast<uint32_t>(n), k); !r) return f.throw_error(r.error());
    // The texts first, then one copy of each into a result of their length.
    const auto size = static_cast<double>(registered->size());
    std::vector<const std::string*> texts(k.size(), nullptr);
    size_t total = k.empty() ? 0 : (k.size() - 1) * separator.size();
    for (size_t i = 0; i < k.size(); ++i) {
      if (!(k[i] >= 0 && k[i] < size && k[i] == std::floor(k[i]))) continue;
      const TableEntry& e = (*registered)[static_cast<size_t>(k[i])];
      if (e.none) continue;
      texts[i] = &e.packet;
      total += e.packet.size();
    }
    out.resize(total);
    char* at = out.data();
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) at = std::copy(separator.begin(), separator.end(), at);
      if (texts[i]) at = std::copy(texts[i]->begin(), texts[i]->end(), at);
    }
    return Reply::string(std::move(out));
  }
  for (double i = 0; i < count; ++i) {
    const double at = from + i * step;
    if (at >= *len) break;
    auto k = f.number_at(keys, static_cast<uint32_t>(at));
    if (!k) return f.throw_error(k.error());
    if (*k >= 0 && *k < 4294967295.0 && *k == std::floor(*k)) {
      Value t = f.get_index(table.value, static_cast<uint32_t>(*k));
      if (t.is_exception() || !text_of(f, t, text)) return Reply::exception();
    } else {
      text = "undefined";  // no index: no entry
    }
    if (i > 0) out += separator;
    out += text;
  }
  return Reply::string(std::move(out));
}

// A table of dec_frames_add read once: its entries as they are now, by an id.
Reply add_table(const Args& a, DecoderRunState& st, const Value& table) {
  engine::Frame& f = a.frame();
  auto& b = st.batch;
  if (!table.is_array()) return f.throw_error("Error converting from js 'object' into type 'array'");
  if (b.tables.size() >= kMaxTables) return f.throw_error(fmt::format("dec_frames_table: at most {} tables", kMaxTables));
  auto len = f.to_number(f.get(table, "length"));
  if (!len) return f.throw_error(len.error());
  if (*len > kMaxTableEntries) return f.throw_error(fmt::format("dec_frames_table: at most {} entries", kMaxTableEntries));
  std::vector<TableEntry> entries(static_cast<size_t>(*len));
  size_t bytes = 0;
  for (uint32_t k = 0; k < entries.size(); ++k) {
    if (!read_entry(f, st, table, k, entries[k])) return Reply::exception();
    bytes += entry_bytes(entries[k]);
    if (b.table_bytes + bytes > kMaxTableBytes)
      return f.throw_error(fmt::format("dec_frames_table: the tables' texts exceed {} MiB", kMaxTableBytes >> 20));
  }
  b.table_bytes += bytes;
  b.tables.push_back(std::move(entries));
  return Reply::number(static_cast<double>(b.tables.size() - 1));
}

Packet frame_packet(const FrameOptions& o, uint16_t channel, int64_t start, int64_t end, const TableEntry& e) {
  Packet p;
  p.root = true;
  p.channel = channel;
  p.start = start;
  p.end = end;
  p.title = o.title;
  p.content = e.packet;
  p.title_bg = o.title_bg;
  p.content_bg = o.content_bg;
  return p;
}

// dec_frames_add's frames on their way to the output. Outside a pre-decode
// the records go in runs, in the order the frames come; a frame the run
// cannot take (an end before its start) goes the per-call way after the run
// before it. Each return hands the run over (an adder may throw, so not from
// a destructor).
class FrameWriter {
 public:
  FrameWriter(DecoderRunState& st, const FrameOptions& o) : st_(st), b_(st.batch), o_(o) {
    b_.offsets.clear();
    b_.hex.clear();
    b_.packets.clear();
  }

  void write(double ch, double origin, int64_t start, int64_t end, const TableEntry& e) {
    if (st_.depth == 0 && end >= start) {
      if (st_.pending_item) st_.end_item();  // an item the script began comes first
      if (items_ == b_.items.size()) b_.items.emplace_back();
      DecItem& it = b_.items[items_++];
      it.start = start;
      it.end = end;
      it.channel = channel_u16(ch);
      it.emphasis = 0;
      it.content.resize(std::min(e.contents.size(), kMaxItemContents));
      for (size_t j = 0; j < it.content.size(); ++j) it.content[j] = e.contents[j];
      const size_t points = std::min(e.points.size(), kMaxItemPoints);
      it.points.resize(points);
      for (size_t j = 0; j < points; ++j) it.points[j] = {to_i64(js_round(origin + point_offset(j))), e.points[j]};
      st_.last_start = start;
      st_.last_end = end;
      if (e.has_byte) b_.hex.push_back({start, end, it.channel, static_cast<uint8_t>(static_cast<uint64_t>(e.byte) & 0xFF)});
      if (o_.packets) b_.packets.push_back(frame_packet(o_, it.channel, start, end, e));
      if (items_ == kRun) hand_over();
      return;
    }
    hand_over();
    new_item(st_, ch, start, end);
    for (const std::string& t : e.contents) add_bounded_content(st_, t);
    for (size_t j = 0; j < e.points.size(); ++j) add_point(st_, to_i64(js_round(origin + point_offset(j))), e.points[j]);
    st_.end_item();
    if (e.has_byte) add_hex(st_, ch, 1, 0, e.byte);
    if (o_.packets && st_.depth == 0) note_bound(st_, st_.output->add_packet(frame_packet(o_, channel_u16(ch), start, end, e)));
  }

  void hand_over() {
    if (items_ > 0) note_bound(st_, st_.output->insert_items(std::span(b_.items.data(), items_)));
    if (!b_.hex.empty()) note_bound(st_, st_.output->add_hex_bytes(b_.hex));
    if (!b_.packets.empty()) note_bound(st_, st_.output->add_packets(b_.packets));
    items_ = 0;
    b_.hex.clear();
    b_.packets.clear();
  }

 private:
  static constexpr size_t kRun = 4096;

  double point_offset(size_t j) {
    std::vector<double>& offsets = b_.offsets;
    if (j == offsets.size()) {
      double offset = (o_.first + static_cast<double>(j)) * o_.step;
      asm("" : "+x"(offset));  // no fused multiply-add: the script's arithmetic, step by step
      offsets.push_back(offset);
    }
    return offsets[j];
  }

  DecoderRunState& st_;
  DecoderRunState::BatchArgs& b_;
  const FrameOptions& o_;
  size_t items_ = 0;
};

// A run of frames, each with its item, hex byte and packet from the entry
// of its key: the loop of per-call forms in the README. Returns the index
// of the first frame whose key has no entry (the script writes that one).
Reply add_frames(const Args& a, DecoderRunState& st, const Value& channels, const Value& starts, const Value& ends,
                 const Value& keys, const TableArg& table, const std::optional<Value>& options) {
  engine::Frame& f = a.frame();
  auto& b = st.batch;
  FrameOptions o;
  uint32_t n = 0;
  if (!shortest_length(f, {&channels, &starts, &ends, &keys}, n)) return Reply::exception();
  if (options && !read_options(f, st, *options, o)) return Reply::exception();
  const uint32_t from = std::min(o.from, n);
  if (!numbers_of(f, {{&channels, &b.channels}, {&starts, &b.starts}, {&ends, &b.ends}, {&keys, &b.values}}, n, from))
    return Reply::exception();
  // A registered table by its id, or one read as the keys come.
  const std::vector<TableEntry>* registered = nullptr;
  if (table.id && !(registered = registered_table(f, st, *table.id, "dec_frames_add"))) return Reply::exception();
  static const TableEntry kNone = [] {
    TableEntry e;
    e.none = true;
    return e;
  }();
  EntryCache entries(f, st, table.value);
  FrameWriter out(st, o);
  for (uint32_t i = from; i < n; ++i) {
    const size_t k = i - from;
    const double key = b.values[k];
    if (!(key >= 0 && key < 4294967295.0 && key == std::floor(key))) {
      out.hand_over();
      return Reply::number(i);
    }
    const TableEntry* e = !registered ? entries.find(static_cast<uint32_t>(key))
                          : key < static_cast<double>(registered->size()) ? &(*registered)[static_cast<size_t>(key)]
                                                                          : &kNone;
    if (!e) {
      out.hand_over();
      return Reply::exception();
    }
    if (e->none) {
      out.hand_over();
      return Reply::number(i);
    }
    out.write(b.channels[k], b.starts[k], to_i64(b.starts[k]), to_i64(b.ends[k]), *e);
  }
  out.hand_over();
  return Reply::number(n);
}

}  // namespace

Reg register_item_batches(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return engine::register_natives(
      f, api,
      {row("dec_item_add_bit_points",
           [st](double origin, double step, double first, double count, double bits) {
             return add_bit_points(*st, origin, step, first, count, bits);
           }),
       row("dec_items_add",
           [st](const Args& a, Value channels, Value starts, Value ends, Value texts) {
             return add_items(a.frame(), *st, channels, starts, ends, texts);
           }),
       row("hex_view_add_bytes",
           [st](const Args& a, Value channels, Value starts, Value ends, Value values) {
             return add_hex_bytes(a.frame(), *st, channels, starts, ends, values);
           }),
       row("texts_join",
           [st](const Args& a, TableArg table, Value keys, LaterNumber from, LaterNumber step, LaterNumber count,
                engine::Later<std::string> separator) { return texts_join(a, *st, table, keys, from, step, count, separator); }),
       row("dec_frames_table", [st](const Args& a, Value table) { return add_table(a, *st, table); }),
       row("dec_frames_add", [st](const Args& a, Value channels, Value starts, Value ends, Value keys, TableArg table,
                                  std::optional<Value> options) {
         return add_frames(a, *st, channels, starts, ends, keys, table, options);
       })});
}

}  // namespace quarvel::script::decoder_api
