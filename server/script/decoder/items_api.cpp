// Decoded items, hex bytes, packets and virtual analog channels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "script/api/text_bound.h"
#include "script/decoder/decoder_api_parts.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Reply;

namespace {

uint16_t channel_u16(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 65535) return 65535;
  return static_cast<uint16_t>(v);
}

uint8_t point_kind(const std::string& t) {
  if (t.size() != 1) return 3;
  switch (t[0]) {
    case '0': return 0;
    case '1': return 1;
    case 'P': case 'p': return 2;
    case 'X': case 'x': return 4;
    case 'U': case 'u': return 5;
    case 'D': case 'd': return 6;
    case 'R': case 'r': return 7;
    case 'L': case 'l': return 8;
    default: return 3;
  }
}

constexpr size_t kMaxItemContents = 64;

// Texts beyond the bound are cut; the first cut of a run is noted once.
std::string bounded(DecoderRunState& st, std::string s) {
  if (bound_text(s) && !st.text_cut_noted) {
    st.text_cut_noted = true;
    st.log(fmt::format("[warn] texts longer than {} bytes are cut", kMaxScriptText));
  }
  return s;
}

// Output writers note the first bound they hit in the log, once per run.
void note_bound(DecoderRunState& st, bool stored) {
  if (stored || st.limit_noted) return;
  st.limit_noted = true;
  if (auto note = st.output->take_limit_note()) st.log("[warn] " + *note);
}

// dec_item_new: false (and the log line) when end < start.
bool new_item(DecoderRunState& st, double ch, int64_t start, int64_t end) {
  if (end < start) {
    st.log(fmt::format("[error] dec_item_new: start {} > end {}", start, end));
    return false;
  }
  DecItem& it = st.begin_item();
  st.last_start = start;
  st.last_end = end;
  it.start = start;
  it.end = end;
  it.channel = channel_u16(ch);
  return true;
}

void add_content(DecoderRunState& st, std::string t) {
  if (st.pending_item && st.pending_item->content.size() < kMaxItemContents)
    st.pending_item->content.push_back(bounded(st, std::move(t)));
}

// A text already bounded.
void add_bounded_content(DecoderRunState& st, const std::string& t) {
  if (st.pending_item && st.pending_item->content.size() < kMaxItemContents) st.pending_item->content.push_back(t);
}

void add_point(DecoderRunState& st, int64_t sample, uint8_t kind) {
  if (st.pending_item && st.pending_item->points.size() < kMaxItemPoints) st.pending_item->points.push_back({sample, kind});
}

void add_hex(DecoderRunState& st, double ch, int64_t start, int64_t end, int64_t v) {
  if (st.depth > 0) return;
  HexByte b;
  b.start = start;
  b.end = end;
  if (start == 1 && end == 0) {
    b.start = st.last_start;
    b.end = st.last_end;
  }
  b.channel = channel_u16(ch);
  b.value = static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFF);
  note_bound(st, st.output->add_hex_byte(b));
}

// The batch forms take as many elements as their shortest array holds:
// `n` becomes that number, none when an argument is no array (the
// exception is then pending).
bool shortest_length(const Args& a, int arrays, uint32_t& n) {
  engine::Frame& f = a.frame();
  n = UINT32_MAX;
  for (int i = 0; i < arrays; ++i) {
    auto len = f.array_length(a.value(i));
    if (!len) {
      f.throw_error(len.error());
      return false;
    }
    n = std::min(n, static_cast<uint32_t>(std::clamp(*len, 0.0, 4294967295.0)));
  }
  return true;
}

// The first n elements of an array argument, converted as numbers or texts.
bool numbers_of(const Args& a, int i, uint32_t n, std::vector<double>& out, uint32_t from = 0) {
  engine::Frame& f = a.frame();
  if (auto r = f.numbers_of(a.value(i), n, out, from); !r) {
    f.throw_error(r.error());
    return false;
  }
  return true;
}

bool texts_of(const Args& a, int i, uint32_t n, std::vector<std::string>& out) {
  engine::Frame& f = a.frame();
  engine::Value arr = a.value(i);
  out.clear();
  out.reserve(n);
  for (uint32_t k = 0; k < n; ++k) {
    auto v = f.to_string(f.get_index(arr, k));
    if (!v) {
      f.throw_error(v.error());
      return false;
    }
    out.push_back(std::move(*v));
  }
  return true;
}

using TableEntry = DecoderRunState::BatchArgs::TableEntry;

// A property of a table entry or of the options; false when reading it threw.
bool property(engine::Frame& f, const engine::Value& obj, const char* name, engine::Value& out) {
  out = f.get(obj, name);
  return !out.is_exception();
}

bool text_of(engine::Frame& f, const engine::Value& v, std::string& out) {
  auto t = f.to_string(v);
  if (!t) {
    f.throw_error(t.error());
    return false;
  }
  out = std::move(*t);
  return true;
}

// The point kinds of a text, one per character as dec_item_add_sample_point takes it.
void kinds_of(const std::string& text, std::vector<uint8_t>& out) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u & 0xC0) == 0x80) continue;  // inside a character
    out.push_back(u < 0x80 ? point_kind(std::string(1, c)) : point_kind(""));
  }
}

// table[key] of dec_frames_add, converted; false when a conversion threw.
bool read_entry(engine::Frame& f, DecoderRunState& st, const engine::Value& table, uint32_t key, TableEntry& e) {
  e = TableEntry{};
  engine::Value v = f.get_index(table, key), p;
  if (v.is_exception()) return false;
  if (v.is_nullish()) {
    e.none = true;
    return true;
  }
  if (!property(f, v, "contents", p)) return false;
  if (!p.is_nullish()) {
    auto len = f.array_length(p);
    if (!len) {
      f.throw_error(len.error());
      return false;
    }
    const auto n = static_cast<uint32_t>(std::clamp(*len, 0.0, static_cast<double>(kMaxItemContents)));
    for (uint32_t k = 0; k < n; ++k) {
      engine::Value t = f.get_index(p, k);
      std::string text;
      if (t.is_exception() || !text_of(f, t, text)) return false;
      e.contents.push_back(bounded(st, std::move(text)));
    }
  }
  std::string text;
  if (!property(f, v, "points", p)) return false;
  if (!p.is_nullish()) {
    if (!text_of(f, p, text)) return false;
    kinds_of(text, e.points);
  }
  if (!property(f, v, "byte", p)) return false;
  if (!p.is_nullish()) {
    auto n = f.to_number(p);
    if (!n) {
      f.throw_error(n.error());
      return false;
    }
    e.byte = to_i64(*n);
    e.has_byte = true;
  }
  if (!property(f, v, "packet", p)) return false;
  if (!p.is_nullish()) {
    if (!text_of(f, p, text)) return false;
    e.packet = bounded(st, std::move(text));
  }
  return true;
}

// The entries a call reads, each once; forgotten when the call ends (the
// script may change the table between calls).
class EntryCache {
 public:
  static constexpr uint32_t kSmallKeys = 1u << 16;
  EntryCache(engine::Frame& f, DecoderRunState& st, const engine::Value& table) : f_(f), st_(st), b_(st.batch), table_(table) {
    if (b_.entry_of.size() != kSmallKeys) b_.entry_of.assign(kSmallKeys, -1);
  }
  ~EntryCache() {
    for (uint32_t k : b_.keys_read) b_.entry_of[k] = -1;
    b_.keys_read.clear();
    b_.large_keys.clear();
    b_.entries.clear();
  }
  EntryCache(const EntryCache&) = delete;
  EntryCache& operator=(const EntryCache&) = delete;

  // Null when reading it threw.
  const TableEntry* find(uint32_t key) {
    if (key < kSmallKeys) {
      int32_t& slot = b_.entry_of[key];
      if (slot < 0) {
        if (!read(key)) return nullptr;
        slot = static_cast<int32_t>(b_.entries.size() - 1);
        b_.keys_read.push_back(key);
      }
      return &b_.entries[static_cast<size_t>(slot)];
    }
    auto it = b_.large_keys.find(key);
    if (it == b_.large_keys.end()) {
      if (!read(key)) return nullptr;
      it = b_.large_keys.emplace(key, static_cast<uint32_t>(b_.entries.size() - 1)).first;
    }
    return &b_.entries[it->second];
  }

 private:
  bool read(uint32_t key) {
    b_.entries.emplace_back();
    return read_entry(f_, st_, table_, key, b_.entries.back());
  }
  engine::Frame& f_;
  DecoderRunState& st_;
  DecoderRunState::BatchArgs& b_;
  const engine::Value& table_;
};

// Registered tables: their number, entries and texts are bounded, beyond
// which a registration throws.
constexpr size_t kMaxTables = 256;
constexpr uint32_t kMaxTableEntries = 1u << 16;
constexpr size_t kMaxTableBytes = size_t{64} << 20;

size_t entry_bytes(const TableEntry& e) {
  size_t n = sizeof e + e.packet.size() + e.points.size();
  for (const auto& t : e.contents) n += sizeof t + t.size();
  return n;
}

// dec_frames_add's options.
struct FrameOptions {
  uint32_t from = 0;
  double step = 0, first = 0;
  bool packets = false;
  std::string title, title_bg, content_bg;
};

bool read_options(engine::Frame& f, DecoderRunState& st, const engine::Value& o, FrameOptions& out) {
  if (o.is_nullish()) return true;
  engine::Value p;
  double numbers[3] = {0, 0, 0};
  const char* names[3] = {"from", "step", "first"};
  for (int i = 0; i < 3; ++i) {
    if (!property(f, o, names[i], p)) return false;
    if (p.is_undefined()) continue;
    auto n = f.to_number(p);
    if (!n) {
      f.throw_error(n.error());
      return false;
    }
    numbers[i] = *n;
  }
  out.from = static_cast<uint32_t>(std::isnan(numbers[0]) ? 0 : std::clamp(numbers[0], 0.0, 4294967295.0));
  out.step = numbers[1];
  out.first = numbers[2];
  std::string* texts[3] = {&out.title, &out.title_bg, &out.content_bg};
  const char* text_names[3] = {"title", "title_bg", "content_bg"};
  for (int i = 0; i < 3; ++i) {
    if (!property(f, o, text_names[i], p)) return false;
    if (p.is_nullish()) continue;
    if (!text_of(f, p, *texts[i])) return false;
    *texts[i] = bounded(st, std::move(*texts[i]));
    if (i == 0) out.packets = true;
  }
  return true;
}

}  // namespace

Reg register_item_batches(engine::Frame& f, engine::Value& api, const StateRef& st) {
  auto set = [&](const char* name, int arity, engine::NativeFn fn) { return f.set_function(api, name, arity, std::move(fn)); };
  // Points of bits sampled at a fixed step: what a loop of
  // dec_item_add_sample_point(Math.round(origin + (first + i) * step), bit i ? "1" : "0") adds.
  if (auto r = set("dec_item_add_bit_points", 5,
                   [st](const Args& a) {
                     double v[5];
                     for (int i = 0; i < 5; ++i) {
                       auto n = a.number(i);
                       if (!n) return Reply::exception();
                       v[i] = *n;
                     }
                     const double origin = v[0], step = v[1], first = v[2];
                     const int64_t count = std::clamp<int64_t>(to_i64(v[3]), 0, 64);
                     const auto bits = static_cast<uint64_t>(to_i64(v[4]));
                     for (int64_t i = 0; i < count; ++i) {
                       double offset = (first + static_cast<double>(i)) * step;
                       asm("" : "+x"(offset));  // no fused multiply-add: the script's arithmetic, step by step
                       add_point(*st, to_i64(js_round(origin + offset)), static_cast<uint8_t>((bits >> i) & 1));
                     }
                     return Reply::undefined();
                   });
      !r)
    return r;
  // Items of one text each: dec_item_new, dec_item_add_content, dec_item_end per element.
  if (auto r = set("dec_items_add", 4,
                   [st](const Args& a) {
                     auto& b = st->batch;
                     uint32_t n = 0;
                     if (!shortest_length(a, 4, n) || !numbers_of(a, 0, n, b.channels) || !numbers_of(a, 1, n, b.starts) ||
                         !numbers_of(a, 2, n, b.ends) || !texts_of(a, 3, n, b.texts))
                       return Reply::exception();
                     for (uint32_t i = 0; i < n; ++i) {
                       new_item(*st, b.channels[i], to_i64(b.starts[i]), to_i64(b.ends[i]));
                       add_content(*st, std::move(b.texts[i]));
                       st->end_item();
                     }
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("hex_view_add_bytes", 4,
                   [st](const Args& a) {
                     auto& b = st->batch;
                     uint32_t n = 0;
                     if (!shortest_length(a, 4, n) || !numbers_of(a, 0, n, b.channels) || !numbers_of(a, 1, n, b.starts) ||
                         !numbers_of(a, 2, n, b.ends) || !numbers_of(a, 3, n, b.values))
                       return Reply::exception();
                     for (uint32_t i = 0; i < n; ++i)
                       add_hex(*st, b.channels[i], to_i64(b.starts[i]), to_i64(b.ends[i]), to_i64(b.values[i]));
                     return Reply::undefined();
                   });
      !r)
    return r;
  // The texts of a table by the keys at a stride, joined: a packet's text of
  // its words without a script loop over them.
  if (auto r = set("texts_join", 6,
                   [st](const Args& a) {
                     engine::Frame& f = a.frame();
                     const engine::Value table = a.value(0), keys = a.value(1);
                     // A registered table: its entries' packet texts.
                     const std::vector<TableEntry>* registered = nullptr;
                     if (a.is_number(0)) {
                       const double id = *a.number(0);
                       if (!(id >= 0 && id < static_cast<double>(st->batch.tables.size()) && id == std::floor(id)))
                         return f.throw_error("texts_join: no table " + fmt::format("{}", id));
                       registered = &st->batch.tables[static_cast<size_t>(id)];
                     }
                     if (!keys.is_array()) return f.throw_error("Error converting from js 'object' into type 'array'");
                     double v[3];
                     for (int i = 0; i < 3; ++i) {
                       auto n = a.number(2 + i);
                       if (!n) return Reply::exception();
                       v[i] = std::isnan(*n) ? 0 : std::clamp(*n, 0.0, 4294967295.0);
                     }
                     auto separator = a.string(5);
                     if (!separator) return Reply::exception();
                     auto len = f.to_number(f.get(keys, "length"));
                     if (!len) return f.throw_error(len.error());
                     // At most one text per key: a stride of 0 repeats one.
                     const double from = std::floor(v[0]), step = std::floor(v[1]), count = std::min(std::floor(v[2]), *len);
                     std::string out, text;
                     // Room for short texts, so that joining them does not grow it step by step.
                     if (count > 0) out.reserve(static_cast<size_t>(std::min(count, 4096.0)) * (separator->size() + 8));
                     for (double i = 0; i < count; ++i) {
                       const double at = from + i * step;
                       if (at >= *len) break;
                       auto k = f.number_at(keys, static_cast<uint32_t>(at));
                       if (!k) return f.throw_error(k.error());
                       if (registered) {
                         const bool in = *k >= 0 && *k < static_cast<double>(registered->size()) && *k == std::floor(*k);
                         const TableEntry* e = in ? &(*registered)[static_cast<size_t>(*k)] : nullptr;
                         if (i > 0) out += *separator;
                         out += e && !e->none ? e->packet : "";
                         continue;
                       }
                       if (*k >= 0 && *k < 4294967295.0 && *k == std::floor(*k)) {
                         engine::Value t = f.get_index(table, static_cast<uint32_t>(*k));
                         if (t.is_exception() || !text_of(f, t, text)) return Reply::exception();
                       } else {
                         text = "undefined";  // no index: no entry
                       }
                       if (i > 0) out += *separator;
                       out += text;
                     }
                     return Reply::string(std::move(out));
                   });
      !r)
    return r;
  // A table of dec_frames_add read once: its entries as they are now, by an id.
  if (auto r = set("dec_frames_table", 1,
                   [st](const Args& a) {
                     engine::Frame& f = a.frame();
                     auto& b = st->batch;
                     const engine::Value table = a.value(0);
                     if (!table.is_array()) return f.throw_error("Error converting from js 'object' into type 'array'");
                     if (b.tables.size() >= kMaxTables)
                       return f.throw_error(fmt::format("dec_frames_table: at most {} tables", kMaxTables));
                     auto len = f.to_number(f.get(table, "length"));
                     if (!len) return f.throw_error(len.error());
                     if (*len > kMaxTableEntries)
                       return f.throw_error(fmt::format("dec_frames_table: at most {} entries", kMaxTableEntries));
                     std::vector<TableEntry> entries(static_cast<size_t>(*len));
                     size_t bytes = 0;
                     for (uint32_t k = 0; k < entries.size(); ++k) {
                       if (!read_entry(f, *st, table, k, entries[k])) return Reply::exception();
                       bytes += entry_bytes(entries[k]);
                       if (b.table_bytes + bytes > kMaxTableBytes)
                         return f.throw_error(fmt::format("dec_frames_table: the tables' texts exceed {} MiB", kMaxTableBytes >> 20));
                     }
                     b.table_bytes += bytes;
                     b.tables.push_back(std::move(entries));
                     return Reply::number(static_cast<double>(b.tables.size() - 1));
                   });
      !r)
    return r;
  // A run of frames, each with its item, hex byte and packet from the entry
  // of its key: the loop of per-call forms in the README. Returns the index
  // of the first frame whose key has no entry (the script writes that one).
  return set("dec_frames_add", 5, [st](const Args& a) {
    engine::Frame& f = a.frame();
    auto& b = st->batch;
    FrameOptions o;
    uint32_t n = 0;
    if (!shortest_length(a, 4, n)) return Reply::exception();
    const engine::Value table = a.value(4);
    if (a.count() > 5 && !read_options(f, *st, a.value(5), o)) return Reply::exception();
    const uint32_t from = std::min(o.from, n);
    if (!numbers_of(a, 0, n, b.channels, from) || !numbers_of(a, 1, n, b.starts, from) ||
        !numbers_of(a, 2, n, b.ends, from) || !numbers_of(a, 3, n, b.values, from))
      return Reply::exception();
    // A registered table by its id, or one read as the keys come.
    const std::vector<TableEntry>* registered = nullptr;
    if (a.is_number(4)) {
      const double id = *a.number(4);
      if (!(id >= 0 && id < static_cast<double>(b.tables.size()) && id == std::floor(id)))
        return f.throw_error("dec_frames_add: no table " + fmt::format("{}", id));
      registered = &b.tables[static_cast<size_t>(id)];
    }
    static const TableEntry kNone = [] {
      TableEntry e;
      e.none = true;
      return e;
    }();
    EntryCache entries(f, *st, table);
    std::vector<double>& offsets = b.offsets;
    offsets.clear();
    // Outside a pre-decode the records go to the output in runs, in the order
    // the frames come; a frame the run cannot take (an end before its start)
    // goes the per-call way after the run before it. Each return hands the
    // run over (an adder may throw, so not from a destructor).
    size_t items = 0;
    b.hex.clear();
    b.packets.clear();
    auto hand_over = [&] {
      if (items > 0) note_bound(*st, st->output->insert_items(std::span(b.items.data(), items)));
      if (!b.hex.empty()) note_bound(*st, st->output->add_hex_bytes(b.hex));
      if (!b.packets.empty()) note_bound(*st, st->output->add_packets(b.packets));
      items = 0;
      b.hex.clear();
      b.packets.clear();
    };
    constexpr size_t kRun = 4096;
    auto point_offset = [&](size_t j) {
      if (j == offsets.size()) {
        double offset = (o.first + static_cast<double>(j)) * o.step;
        asm("" : "+x"(offset));  // no fused multiply-add: the script's arithmetic, step by step
        offsets.push_back(offset);
      }
      return offsets[j];
    };
    for (uint32_t i = from; i < n; ++i) {
      const size_t k = i - from;
      const double key = b.values[k];
      if (!(key >= 0 && key < 4294967295.0 && key == std::floor(key))) {
        hand_over();
        return Reply::number(i);
      }
      const TableEntry* e = !registered ? entries.find(static_cast<uint32_t>(key))
                            : key < static_cast<double>(registered->size()) ? &(*registered)[static_cast<size_t>(key)]
                                                                            : &kNone;
      if (!e) {
        hand_over();
        return Reply::exception();
      }
      if (e->none) {
        hand_over();
        return Reply::number(i);
      }
      const double ch = b.channels[k], origin = b.starts[k];
      const int64_t start = to_i64(origin), end = to_i64(b.ends[k]);
      if (st->depth == 0 && end >= start) {
        if (st->pending_item) st->end_item();  // an item the script began comes first
        if (items == b.items.size()) b.items.emplace_back();
        DecItem& it = b.items[items++];
        it.start = start;
        it.end = end;
        it.channel = channel_u16(ch);
        it.emphasis = 0;
        it.content.resize(std::min(e->contents.size(), kMaxItemContents));
        for (size_t j = 0; j < it.content.size(); ++j) it.content[j] = e->contents[j];
        const size_t points = std::min(e->points.size(), kMaxItemPoints);
        it.points.resize(points);
        for (size_t j = 0; j < points; ++j) it.points[j] = {to_i64(js_round(origin + point_offset(j))), e->points[j]};
        st->last_start = start;
        st->last_end = end;
        if (e->has_byte)
          b.hex.push_back({start, end, it.channel, static_cast<uint8_t>(static_cast<uint64_t>(e->byte) & 0xFF)});
        if (o.packets) {
          Packet& p = b.packets.emplace_back();
          p.root = true;
          p.channel = it.channel;
          p.start = start;
          p.end = end;
          p.title = o.title;
          p.content = e->packet;
          p.title_bg = o.title_bg;
          p.content_bg = o.content_bg;
        }
        if (items == kRun) hand_over();
        continue;
      }
      hand_over();
      new_item(*st, ch, start, end);
      for (const std::string& t : e->contents) add_bounded_content(*st, t);
      for (size_t j = 0; j < e->points.size(); ++j) add_point(*st, to_i64(js_round(origin + point_offset(j))), e->points[j]);
      st->end_item();
      if (e->has_byte) add_hex(*st, ch, 1, 0, e->byte);
      if (o.packets && st->depth == 0) {
        Packet p;
        p.root = true;
        p.channel = channel_u16(ch);
        p.start = start;
        p.end = end;
        p.title = o.title;
        p.content = e->packet;
        p.title_bg = o.title_bg;
        p.content_bg = o.content_bg;
        note_bound(*st, st->output->add_packet(std::move(p)));
      }
    }
    hand_over();
    return Reply::number(n);
  });
}

Reg register_items(engine::Frame& f, engine::Value& api, const StateRef& st) {
  auto set = [&](const char* name, int arity, engine::NativeFn fn) { return f.set_function(api, name, arity, std::move(fn)); };
  if (auto r = set("dec_item_new", 3,
                   [st](const Args& a) {
                     auto ch = a.number(0);
                     if (!ch) return Reply::exception();
                     auto start = a.int64(1);
                     if (!start) return Reply::exception();
                     auto end = a.int64(2);
                     if (!end) return Reply::exception();
                     return Reply::int32(new_item(*st, *ch, *start, *end) ? 1 : -2);
                   });
      !r)
    return r;
  if (auto r = set("dec_item_add_content", 1,
                   [st](const Args& a) {
                     auto t = a.string(0);
                     if (!t) return Reply::exception();
                     add_content(*st, std::move(*t));
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("dec_item_add_sample_point", 2,
                   [st](const Args& a) {
                     auto s = a.int64(0);
                     if (!s) return Reply::exception();
                     auto k = a.string(1);
                     if (!k) return Reply::exception();
                     add_point(*st, *s, point_kind(*k));
                     return Reply::undefined();
                   });
      !r)
    return r;
  for (auto [name, emphasis] : {std::pair{"dec_item_emphasize_success", 1}, std::pair{"dec_item_emphasize_warning", 2},
                                std::pair{"dec_item_emphasize_error", 3}}) {
    if (auto r = set(name, 0,
                     [st, e = emphasis](const Args&) {
                       if (st->pending_item) st->pending_item->emphasis = static_cast<uint8_t>(e);
                       return Reply::undefined();
                     });
        !r)
      return r;
  }
  if (auto r = set("dec_item_end", 0,
                   [st](const Args&) {
                     st->end_item();
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("hex_view_add_byte", 4,
                   [st](const Args& a) {
                     auto ch = a.number(0);
                     if (!ch) return Reply::exception();
                     auto start = a.int64(1);
                     if (!start) return Reply::exception();
                     auto end = a.int64(2);
                     if (!end) return Reply::exception();
                     auto v = a.int64(3);
                     if (!v) return Reply::exception();
                     add_hex(*st, *ch, *start, *end, *v);
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("get_channel_color", 1,
                   [st](const Args& a) {
                     auto ch = channel_arg(a, 0);
                     if (!ch) return Reply::exception();
                     const auto& colors = st->context.channel_colors;
                     return Reply::string(*ch < colors.size() ? colors[*ch] : std::string("#808080"));
                   });
      !r)
    return r;
  return set("packet_view_add_packet", 4, [st](const Args& a) {
    if (!a.is_bool(0))
      return a.frame().throw_error("Error converting from js 'value' into type 'bool'");
    const bool root = a.boolean(0);
    auto ch = a.number(1);
    if (!ch) return Reply::exception();
    auto start = a.int64(2);
    if (!start) return Reply::exception();
    auto end = a.int64(3);
    if (!end) return Reply::exception();
    std::string texts[4];
    for (int i = 0; i < 4 && 4 + i < a.count(); ++i) {
      auto t = a.string(4 + i);
      if (!t) return Reply::exception();
      texts[i] = bounded(*st, std::move(*t));
    }
    if (st->depth > 0) return Reply::undefined();
    Packet p;
    p.root = root;
    p.channel = channel_u16(*ch);
    p.start = *start;
    p.end = *end;
    p.title = std::move(texts[0]);
    p.content = std::move(texts[1]);
    p.title_bg = std::move(texts[2]);
    p.content_bg = std::move(texts[3]);
    note_bound(*st, st->output->add_packet(std::move(p)));
    return Reply::undefined();
  });
}

Reg register_vacs(engine::Frame& f, engine::Value& api, const StateRef& st) {
  auto set = [&](const char* name, int arity, engine::NativeFn fn) { return f.set_function(api, name, arity, std::move(fn)); };
  if (auto r = set("vac_create_channel", 4,
                   [st](const Args& a) {
                     auto id = a.int64(0);
                     if (!id) return Reply::exception();
                     auto unit = a.string(1);
                     if (!unit) return Reply::exception();
                     auto color = a.string(2);
                     if (!color) return Reply::exception();
                     auto label = a.string(3);
                     if (!label) return Reply::exception();
                     if (st->depth == 0)
                       note_bound(*st, st->output->create_vac(*id, bounded(*st, std::move(*unit)),
                                                              bounded(*st, std::move(*color)),
                                                              bounded(*st, std::move(*label))));
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("vac_remove_channel", 1,
                   [st](const Args& a) {
                     auto id = a.int64(0);
                     if (!id) return Reply::exception();
                     if (st->depth == 0) st->output->remove_vac(*id);
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("vac_append_sample", 3,
                   [st](const Args& a) {
                     auto id = a.int64(0);
                     if (!id) return Reply::exception();
                     auto s = a.int64(1);
                     if (!s) return Reply::exception();
                     auto v = a.number(2);
                     if (!v) return Reply::exception();
                     if (st->depth == 0) note_bound(*st, st->output->append_vac_sample(*id, *s, *v));
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("vac_set_size", 2,
                   [st](const Args& a) {
                     auto id = a.int64(0);
                     if (!id) return Reply::exception();
                     auto size = a.number(1);
                     if (!size) return Reply::exception();
                     const double v = *size;
                     const int32_t n = std::isnan(v) ? 0 : v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
                     if (st->depth == 0) st->output->set_vac_size(*id, n);
                     return Reply::undefined();
                   });
      !r)
    return r;
  for (int which = 0; which < 2; ++which) {
    if (auto r = set(which == 0 ? "vac_set_unit" : "vac_set_color", 2,
                     [st, which](const Args& a) {
                       auto id = a.int64(0);
                       if (!id) return Reply::exception();
                       auto t = a.string(1);
                       if (!t) return Reply::exception();
                       if (st->depth > 0) return Reply::undefined();
                       if (which == 0) st->output->set_vac_unit(*id, bounded(*st, std::move(*t)));
                       else st->output->set_vac_color(*id, bounded(*st, std::move(*t)));
                       return Reply::undefined();
                     });
        !r)
      return r;
  }
  return {};
}

}  // namespace quarvel::script::decoder_api
