// Test fixtures: a writer of the older workspace layouts, so a test can make
// a file with any content (or any damage) and check what is read from it.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "project/legacy/byte_source.h"
#include "project/legacy/legacy_reader.h"

namespace quarvel::legacy::fixture {

// An append-only byte builder whose setters return the object, so a layout reads as one chain in
// file order. Numbers are big-endian except through le and f64_le. The width is fixed at
// construction and matters only to sized() and to what is built on it.
class Bytes {
 public:
  explicit Bytes(SizeWidth w = SizeWidth::wide) : width_(w) {}
  SizeWidth width() const { return width_; }
  // Write access to the finished bytes, with which a test can alter or cut them.
  std::vector<uint8_t>& data() { return b_; }
  const std::vector<uint8_t>& data() const { return b_; }
  size_t size() const { return b_.size(); }

  Bytes& u8(uint8_t v) { b_.push_back(v); return *this; }
  // Writes the low n bytes of v, highest first, and drops the bits above them: be(0x1234, 2)
  // appends 0x12, 0x34. n must not exceed 8, since a shift by 64 or more is undefined.
  Bytes& be(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // The same bytes lowest first: le(0x1234, 2) appends 0x34, 0x12.
  Bytes& le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& u16(uint16_t v) { return be(v, 2); }
  Bytes& u32(uint32_t v) { return be(v, 4); }
  Bytes& u64(uint64_t v) { return be(v, 8); }
  Bytes& f64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return be(v, 8);
  }
  Bytes& f64_le(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return le(v, 8);
  }
  // Mirrors LegacyReader::sized(); the narrow form keeps only the low 32 bits of v.
  Bytes& sized(uint64_t v) { return width_ == SizeWidth::wide ? u64(v) : u32(static_cast<uint32_t>(v)); }
  Bytes& raw(std::span<const uint8_t> s) { b_.insert(b_.end(), s.begin(), s.end()); return *this; }
  Bytes& raw(std::string_view s) { b_.insert(b_.end(), s.begin(), s.end()); return *this; }
  Bytes& zeros(size_t n) { b_.insert(b_.end(), n, 0); return *this; }
  Bytes& utf8(std::string_view s) { sized(s.size()); return raw(s); }
  Bytes& byte_string(std::span<const uint8_t> s) { sized(s.size()); return raw(s); }
  // The length takes four bytes in both widths, to match LegacyReader::byte_array(); byte_string
  // above follows the width.
  Bytes& byte_array(std::span<const uint8_t> s) { u32(static_cast<uint32_t>(s.size())); return raw(s); }
  // A UTF-8 text as big-endian UTF-16.
  Bytes& utf16(std::string_view s) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i < s.size();) {
      // The lead byte gives the sequence length and the top bits of the code point. The input is
      // taken to be valid UTF-8; a stray continuation byte would be treated as a two-byte lead.
      const auto c = static_cast<unsigned char>(s[i]);
      uint32_t cp;
      int n;
      if (c < 0x80) { cp = c; n = 1; }
      else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
      else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
      else { cp = c & 0x07; n = 4; }
      // Each following byte adds six bits: E2 82 AC starts at 2, becomes 130, then 0x20AC. The
      // size test stops a sequence cut off at the end of the text from reading beyond it.
      for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      i += n;
      // Code points above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, whose top ten bits
      // 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
        units.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        units.push_back(static_cast<uint16_t>(cp));
      }
    }
    // The prefix counts bytes, hence the doubling; a single unit is written with length 2.
    u32(static_cast<uint32_t>(units.size() * 2));
    for (uint16_t u : units) u16(u);
    return *this;
  }
  // The length that marks a missing text; utf16_text() reads it back as an empty string.
  Bytes& utf16_none() { return u32(0xFFFFFFFF); }

 private:
  std::vector<uint8_t> b_;
  SizeWidth width_;
};

// Reads `bytes` with a fresh reader of the given width.
struct Source {
  // The reader keeps a reference to mem, so a Source should be used where it was made: a copy's
  // reader would still refer to the first object's mem.
  explicit Source(std::vector<uint8_t> b, SizeWidth w = SizeWidth::wide) : bytes(std::move(b)), mem(bytes), reader(mem) {
    reader.set_size_width(w);
  }
  // Takes the width from the builder, so narrow fixtures are read as narrow without a second
  // setting to keep in step.
  explicit Source(const Bytes& b) : Source(b.data(), b.width()) {}
  // Declaration order matters: members are initialised in this order, and mem is built from bytes,
  // then reader from mem.
  std::vector<uint8_t> bytes;
  MemorySource mem;
  LegacyReader reader;
};

// --- Transition entries ---

// One entry of `value` with `level`, in 6-bit groups, lowest first.
inline void entry(std::vector<uint8_t>& out, uint64_t value, bool level) {
  // Bits 2 to 7 hold the group, bit 1 the level and bit 0 says that another byte follows. Value
  // 100 at high level gives 36 << 2 | 2 | 1 = 0x93, then 1 << 2 | 2 = 0x06. The body runs at least
  // once, so value 0 still produces a byte.
  do {
    const uint64_t g = value & 63;
    value >>= 6;
    out.push_back(static_cast<uint8_t>(g << 2 | (level ? 2 : 0) | (value ? 1 : 0)));
  } while (value);
}

// The entries hold sample positions relative to first, not absolute ones.
struct Chunk {
  uint64_t first = 0;
  std::vector<uint8_t> entries;
};
struct Channel {
  std::vector<Chunk> chunks;
  uint64_t end = 0;
  bool flag = false;  // format 3, channel store version 2
};

// A channel that starts at `initial` and changes at each (sample, level),
// a new chunk every `per_chunk` entries based at its first sample.
inline Channel channel(bool initial, const std::vector<std::pair<uint64_t, bool>>& changes, uint64_t end,
                       size_t per_chunk = 200) {
  // The changes must be in ascending sample order, because each entry is an unsigned distance from
  // its chunk's first sample and a step back would wrap around.
  Channel c;
  c.end = end;
  c.chunks.push_back({0, {}});
  entry(c.chunks.back().entries, 0, initial);
  // The initial level is already an entry at offset 0, so it counts towards the first chunk's
  // limit.
  size_t in_chunk = 1;
  for (const auto& [s, l] : changes) {
    // With per_chunk 2 and changes at 10, 20 and 30, the first chunk holds offsets 0 and 10; a
    // second one based at 20 then holds 0 and 10.
    if (in_chunk == per_chunk) {
      c.chunks.push_back({s, {}});
      in_chunk = 0;
    }
    entry(c.chunks.back().entries, s - c.chunks.back().first, l);
    ++in_chunk;
  }
  return c;
}

// Counts and entry lengths follow the builder's width, while chunk starts and the channel end
// always take eight bytes. Only version 4 carries the period; with another version the argument is
// unused.
inline void transition_store4(Bytes& b, const std::vector<Channel>& chs, uint8_t version = 4, double period = 1e-6) {
  b.u8(version).sized(chs.size());
  for (const Channel& c : chs) {
    b.u8(2).sized(c.chunks.size());
    for (const Chunk& k : c.chunks) b.u8(1).u64(k.first).byte_string(k.entries);
    b.u64(c.end);
  }
  if (version == 4) b.f64(period);
}

// Unlike the format-4 store, this one has four-byte counts in either width and no version byte per
// chunk. Channel version 2 adds a flag after the end sample, store version 1 adds eight bytes
// before the period, and a negative start is written as its two's complement.
inline void transition_store3(Bytes& b, const std::vector<Channel>& chs, uint8_t version = 2, double period = 1e-6,
                              int64_t start = 0, uint8_t channel_version = 2) {
  b.u8(version).u32(static_cast<uint32_t>(chs.size()));
  for (const Channel& c : chs) {
    b.u8(channel_version).u32(static_cast<uint32_t>(c.chunks.size()));
    for (const Chunk& k : c.chunks) b.u64(k.first).u32(static_cast<uint32_t>(k.entries.size())).raw(k.entries);
    b.u64(c.end);
    if (channel_version == 2) b.u8(c.flag);
  }
  b.u32(0);
  if (version == 1) b.u64(0);
  b.f64(period).u64(static_cast<uint64_t>(start));
}

// --- Trigger steps and programs ---

struct Step {
  std::vector<uint8_t> cells;  // padded with 0 to the format's cell count
  std::optional<double> t_min, t_max;
};

// Always 151 bytes: the version, 128 cells, two little-endian doubles, two flags and four zeros.
// Cells past 128 are dropped. The maximum comes before the minimum, and a flag of 1 means that the
// limit is absent, in which case its double is 0.
inline std::vector<uint8_t> step_blob(const Step& s, uint8_t version = 2) {
  Bytes b;
  b.u8(version);
  for (size_t i = 0; i < 128; ++i) b.u8(i < s.cells.size() ? s.cells[i] : 0);
  b.f64_le(s.t_max.value_or(0)).f64_le(s.t_min.value_or(0)).u8(!s.t_max).u8(!s.t_min).zeros(4);
  return b.data();
}

// The step count is a little-endian eight-byte number, and each step keeps its own version byte.
// One step therefore makes 10 + 151 + 1 = 162 bytes.
inline std::vector<uint8_t> program_blob(const std::vector<Step>& steps, uint8_t kind) {
  Bytes b;
  b.u8(2).u8(2).le(steps.size(), 8);
  for (const Step& s : steps) b.raw(step_blob(s));
  b.u8(kind);
  return b.data();
}

inline std::vector<uint8_t> zlib(std::span<const uint8_t> in) {
  // compressBound gives the largest size the output can need; compress then sets n to the size
  // used, and the vector is cut to it.
  uLongf n = compressBound(in.size());
  std::vector<uint8_t> out(n);
  compress(out.data(), &n, in.data(), in.size());
  out.resize(n);
  return out;
}

// The older series' compressed program; `final_byte` is its kind code.
inline std::vector<uint8_t> zvk_program(const std::vector<Step>& steps, uint8_t final_byte, uint8_t version = 1) {
  Bytes d;
  d.u8(version).u32(static_cast<uint32_t>(steps.size()));
  for (const Step& s : steps) {
    // This layout has 64 cells instead of 128, puts the absence flags before the limits and stores
    // the doubles big-endian, so step_blob cannot be reused. Each step takes 64 + 3 + 16 = 83
    // bytes.
    for (size_t i = 0; i < 64; ++i) d.u8(i < s.cells.size() ? s.cells[i] : 0);
    d.u8(0).u8(!s.t_max).u8(!s.t_min).f64(s.t_max.value_or(0)).f64(s.t_min.value_or(0));
  }
  d.u8(final_byte);
  Bytes out;
  // The prefix is the size before compression and stays outside the compressed data; for one step
  // it is 5 + 83 + 1 = 89.
  out.u32(static_cast<uint32_t>(d.size())).raw(zlib(d.data()));
  return out.data();
}

// --- Format-4 content blocks ---

struct TriggerSettings {
  uint8_t kind = 99;
  uint64_t mask = 0;
  uint8_t channel = 255;
  std::vector<uint8_t> step;  // raw bytes (step_blob, or damage)
  std::vector<std::vector<uint8_t>> steps;
};

// Each step goes out as a length-prefixed byte string, so a damaged or empty one leaves the
// following fields in place. The step count takes four bytes whatever the width.
inline void trigger_settings(Bytes& b, const TriggerSettings& t) {
  b.u8(3).u8(t.kind).u64(t.mask).u8(t.channel).byte_string(t.step).u32(static_cast<uint32_t>(t.steps.size()));
  for (const auto& s : t.steps) b.byte_string(s);
  b.u32(0).utf16("ignored").u8(0).u8(1);
}

struct Marker {
  uint64_t id = 0, sample = 0;
  uint8_t kind = 0;
};
struct Measure {
  uint64_t channel = 0, a = 0, b = 0;
  std::vector<std::pair<uint8_t, uint8_t>> computations;  // (kind code, precision)
};

// The order here is id, sample, label, kind; the format-3 writer puts a marker's kind first and
// its sample last, so the two loops cannot be shared. The fixed label and zero fields only fill
// their places in the layout.
inline void annotations(Bytes& b, const std::vector<Marker>& ms, const std::vector<Measure>& qs) {
  b.u8(0).u8(0).sized(ms.size());
  for (const Marker& m : ms) b.u8(3).u64(m.id).u64(m.sample).utf8("label").u8(m.kind);
  b.u64(0).u64(0).u8(3).sized(qs.size());
  for (const Measure& q : qs) {
    b.u8(3).sized(q.channel).u64(q.a).u64(q.b).u64(0).sized(q.computations.size());
    for (auto [k, p] : q.computations) b.u8(0).u8(k).u8(p);
  }
}

struct Setting {
  std::string id, value, eng;
  uint32_t version = 0;
};
struct Script {
  std::string path;
  uint32_t version = 0;
  std::vector<Setting> settings;
};

inline void script_settings(Bytes& b, const std::vector<Setting>& ss) {
  b.u32(0).sized(ss.size());
  for (const Setting& s : ss) {
    b.u32(s.version).utf16("label").utf16(s.id).utf16("unit").u8(0).sized(2).utf16("a").utf16("b").utf16(s.value);
    b.utf16("default");
    // An empty eng is written as a missing text, so this fixture cannot produce a present but
    // empty one.
    if (s.eng.empty()) b.utf16_none(); else b.utf16(s.eng);
    b.utf16("x").utf16("y");
    // Version 1 settings end with four more bytes; leaving them out would shift everything after
    // the setting.
    if (s.version == 1) b.u32(7);
  }
}

inline void script_instances(Bytes& b, const std::vector<Script>& list) {
  b.sized(list.size());
  for (const Script& s : list) {
    b.utf16(s.path).u32(s.version);
    script_settings(b, s.settings);
    // The tail grows with the version: 0 has none, 1 adds a text, and 2 adds that text and a list
    // of one key and value pair.
    if (s.version >= 1) b.utf16("ignored");
    if (s.version == 2) b.u32(1).utf16("k").utf16("v");
  }
}

inline void scripts(Bytes& b, const std::vector<Script>& decoders, const std::vector<Script>& builders,
                    const std::vector<Script>& patterns, uint32_t version = 0) {
  // The block is framed by a start and an end marker, with the three lists always in the order
  // decoders, builders, patterns.
  b.u32(version).u64(0x53637201);
  script_instances(b, decoders);
  script_instances(b, builders);
  script_instances(b, patterns);
  if (version == 1) {
    b.sized(1).sized(1);
    script_settings(b, {{"g", "1", ""}});
    b.u8(0);
  }
  b.u64(0x53637210);
}

// No count is written, only a marker after the last string, so a test must supply as many strings
// as the reader will ask for.
inline void device_strings(Bytes& b, const std::vector<std::vector<uint8_t>>& strings) {
  for (const auto& s : strings) b.byte_string(s);
  b.u64(0x44657610);
}

// --- Interface state ---

struct Row {
  uint8_t version = 2;
  int64_t channel = 0;
  uint8_t kind = 0;
  std::string name;
  bool visible = true;
};
struct Ui {
  std::vector<Row> rows, hidden;
  int64_t view_offset = 0;
  double view_scale = 0;
  uint8_t menu_version = 1;
};

// The row version sets the channel's width and the fields kept: version 0 has only a four-byte
// channel and the kind, so name and visibility are lost; version 1 cuts the channel to one byte,
// turning 300 into 44; later ones use the size width, and version 3 appends two more numbers.
inline void display_rows(Bytes& b, const std::vector<Row>& rows) {
  b.u32(static_cast<uint32_t>(rows.size()));
  for (const Row& r : rows) {
    b.u8(r.version);
    if (r.version == 0) {
      b.u32(static_cast<uint32_t>(r.channel)).u8(r.kind);
      continue;
    }
    if (r.version == 1) b.u8(static_cast<uint8_t>(r.channel));
    else b.sized(static_cast<uint64_t>(r.channel));
    b.u8(r.kind).utf16(r.name).u8(r.visible).u8(0);
    if (r.version == 3) b.u64(1).u64(2);
  }
}

// Only the rows, the menu version and the view offset and scale come from ui; the rest is fixed
// filler whose sizes have to stay as they are for later fields to be found. Format 3 differs by
// one extra four-byte zero on each side of the row lists.
inline void interface_state(Bytes& b, const Ui& ui, bool format3) {
  b.u32(1).u64(0x55490001);
  if (format3) b.u32(0);
  display_rows(b, ui.rows);
  display_rows(b, ui.hidden);
  if (format3) b.u32(0);
  b.u8(0).utf16("a").utf16("b").utf16("c");
  // The menu version changes the length of its own block: version 0 ends with two zero bytes,
  // others with five.
  b.u8(ui.menu_version).zeros(6).u32(0).zeros(ui.menu_version == 0 ? 2 : 5);
  b.u8(1).u64(static_cast<uint64_t>(ui.view_offset)).u64(0).f64(ui.view_scale).zeros(6);
  b.u8(3).zeros(2).u64(0).u64(0).u8(0).u64(0).u8(0).u32(1).u8(0).zeros(25);
  b.u32(2).zeros(18).u8(0);
  b.u64(0x55490010).u32(0);
  b.u8(0).utf16("data");
  b.u8(2).utf16("packets").u64(0).u64(0).u32(1).zeros(8);
  b.u8(1).zeros(2).utf16("h1").utf16("h2").u8(0);
  b.utf16("last");
}

// --- Whole files ---

inline void header(Bytes& b, int32_t file_version, uint32_t ws_version) {
  // The opening eight characters go out raw, without a length prefix.
  b.raw(std::string_view("ZURIZUZ5")).u32(static_cast<uint32_t>(file_version)).u32(0xA0B0C0D0).u32(ws_version);
}

struct File4 {
  SizeWidth width = SizeWidth::wide;
  std::string key = "1004210012345";
  uint32_t device_version = 3;
  uint8_t family = 4;
  uint16_t model = 360;
  uint64_t channel_count = 9;
  uint8_t store_version = 4;
  std::vector<Channel> channels;
  double period = 1e-8;
  TriggerSettings ta, tb;
  std::vector<Marker> markers;
  std::vector<Measure> measures;
  uint32_t scripts_version = 0;
  std::vector<Script> decoders, builders, patterns;
  uint8_t mode_byte = 0;
  std::vector<std::vector<uint8_t>> strings;
  Ui ui;
  // Appended untouched after the last block, so a test can check how extra bytes are handled.
  std::vector<uint8_t> trailing;
};

// Writes the blocks in the fixed file order. The builder gets the file's width before anything is
// written, because every sized value below depends on it.
inline std::vector<uint8_t> write(const File4& f) {
  Bytes b(f.width);
  header(b, 4, 8);
  b.utf8(f.key).u32(f.device_version).u64(0x44657601).u8(f.family).u16(f.model).sized(f.channel_count);
  transition_store4(b, f.channels, f.store_version, f.period);
  trigger_settings(b, f.ta);
  trigger_settings(b, f.tb);
  annotations(b, f.markers, f.measures);
  scripts(b, f.decoders, f.builders, f.patterns, f.scripts_version);
  // Only device version 3 has this byte; with other versions mode_byte is ignored.
  if (f.device_version == 3) b.u8(f.mode_byte);
  device_strings(b, f.strings);
  interface_state(b, f.ui, false);
  b.raw(f.trailing);
  return b.data();
}

// --- Format 3 ---

struct ZvkConfig {
  uint8_t version = 1;
  uint8_t state = 0, edge = 1;
  bool ext_50ohm = false;
  std::vector<uint8_t> enables;
  int64_t post = 0, total = 0;
  std::vector<uint8_t> levels;
  uint8_t sequence = 0;
};

// Both byte lists carry four-byte counts of their own, so enables and levels can differ in length.
inline void zvk_config(Bytes& b, const ZvkConfig& c) {
  b.u8(c.version).u8(c.state).u8(c.edge).u8(c.ext_50ohm).zeros(2).u32(static_cast<uint32_t>(c.enables.size()));
  b.raw(c.enables).u64(static_cast<uint64_t>(c.post)).u64(static_cast<uint64_t>(c.total)).u32(0);
  b.u32(static_cast<uint32_t>(c.levels.size())).raw(c.levels).u8(c.sequence);
}

struct ZvkSetting {
  std::string id, value, eng;
};
inline void zvk_settings(Bytes& b, const std::vector<ZvkSetting>& ss) {
  b.u32(static_cast<uint32_t>(ss.size()));
  for (const ZvkSetting& s : ss) {
    b.u8(3).utf16("label").u32(1).utf16("opt").utf16(s.id).utf16("unit").u8(0).utf16(s.value).utf16("a").utf16("b");
    // An empty eng is written as a text of length 0 here, whereas script_settings writes a missing
    // text.
    b.utf16(s.eng);
  }
}
struct ZvkDecoder {
  std::string title;
  std::vector<ZvkSetting> settings;
};

struct File3 {
  uint32_t device_kind = 4;
  std::string start_marker = "ZVKDEVICE-START";
  std::vector<Marker> markers;
  std::vector<Measure> measures;  // computation precision kept, u64 ignored
  uint8_t store_version = 2;
  std::vector<Channel> channels;
  double period = 1e-8;
  int64_t start = 0;
  ZvkConfig config, second;
  std::vector<ZvkDecoder> decoders;
  std::vector<std::string> builders;
  std::vector<uint8_t> program_a, program_b;  // byte arrays
  // Takes precedence over program_a, whose bytes are then not written.
  bool program_a_none = false;                 // length FF FF FF FF
  std::string key = "1004210054321";
  Ui ui;
};

inline std::vector<uint8_t> write(const File3& f) {
  // Uses the default wide builder: most counts in this layout are explicit four-byte values, but
  // display rows of version 2 and 3 still store their channel in eight bytes.
  Bytes b;
  header(b, 3, 7);
  b.u32(0).u64(0x44455649434501).u32(f.device_kind).u8(4).utf16(f.start_marker);
  b.u32(static_cast<uint32_t>(f.markers.size()));
  for (const Marker& m : f.markers) b.u32(0x11223344).u8(2).u8(m.kind).u64(m.id).utf16("m").u64(m.sample);
  b.u32(0x12345678).u8(2).u32(static_cast<uint32_t>(f.measures.size()));
  for (const Measure& q : f.measures) {
    b.u8(2).u32(static_cast<uint32_t>(q.channel)).u64(q.a).u64(q.b).u32(static_cast<uint32_t>(q.computations.size()));
    for (auto [k, p] : q.computations) b.u8(3).u64(0).u8(k).u8(p);
  }
  transition_store3(b, f.channels, f.store_version, f.period, f.start);
  zvk_config(b, f.config);
  zvk_config(b, f.second);
  // The same section word and a version byte stand before the measures, decoders, builders and the
  // filler list further down, letting a reader notice at each one that it has lost its place.
  b.u32(0x12345678).u8(1).u32(static_cast<uint32_t>(f.decoders.size()));
  for (const ZvkDecoder& d : f.decoders) {
    b.u8(4);
    zvk_settings(b, d.settings);
    b.u8(0).utf16("x").utf16(d.title).u32(0);
  }
  b.u32(0x12345678).u8(1).u32(static_cast<uint32_t>(f.builders.size()));
  for (const std::string& n : f.builders) {
    b.u8(1);
    zvk_settings(b, {{"s", "1", ""}});
    b.utf16("x").utf16(n).u32(0).utf16("y");
  }
  // A missing program and an empty one differ in the file, with length 0xFFFFFFFF against 0,
  // though byte_array() returns an empty vector for both.
  if (f.program_a_none) b.u32(0xFFFFFFFF); else b.byte_array(f.program_a);
  b.byte_array(f.program_b);
  b.u32(0x12345678).u8(1).u32(1).u32(0x12345678).u8(1).utf16("bus").u32(0).byte_array(std::vector<uint8_t>{1, 2}).zeros(13);
  b.utf16(f.key);
  for (int i = 0; i < 2; ++i) {
    b.u8(2);
    zvk_settings(b, {{"t", "1", ""}});
  }
  b.utf16("ZVKDEVICE-END");
  // Two filler blocks of fixed size; they must be passed over exactly for the end marker below to
  // be found.
  for (int i = 0; i < 2; ++i) b.u8(2).u8(0).u64(0).u8(0).zeros(83).u32(1).zeros(83).u32(0).utf16("t").zeros(2);
  b.u64(0x44455649434510);
  interface_state(b, f.ui, true);
  return b.data();
}

}  // namespace quarvel::legacy::fixture
