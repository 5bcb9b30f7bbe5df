/*
 * Turns script values into plain structs: a table entry into a TableEntry, an options object into
 * FrameOptions. Both readers fetch one property at a time, skip absent ones and convert the rest.
 * They share one failure rule: false means the error has already been thrown in the frame, so the
 * caller has to stop there and ignore the output, which may be half filled.
 */
#include "script/decoder/frame_tables.h"

#include <algorithm>
#include <cmath>

#include "script/decoder/output_writes.h"

namespace quarvel::script::decoder_api {

namespace {

// A property of a table entry or of the options; false when reading it threw.
bool property(engine::Frame& f, const engine::Value& obj, const char* name, engine::Value& out) {
  out = f.get(obj, name);
  return !out.is_exception();
}

// The point kinds of a text, one per character as dec_item_add_sample_point takes it.
void kinds_of(const std::string& text, std::vector<uint8_t>& out) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // One kind per character, not per byte: the two UTF-8 bytes C3 A9 give a single kind, from the
    // lead byte.
    if ((u & 0xC0) == 0x80) continue;  // inside a character
    out.push_back(u < 0x80 ? point_kind(std::string(1, c)) : point_kind(""));
  }
}

// The value of a conversion; false, with its text thrown, when it failed.
template <class T>
bool take(engine::Frame& f, Result<T, std::string> r, T& out) {
  if (!r) {
    f.throw_error(r.error());
    return false;
  }
  out = std::move(*r);
  return true;
}

}  // namespace

bool text_of(engine::Frame& f, const engine::Value& v, std::string& out) { return take(f, f.to_string(v), out); }

size_t entry_bytes(const TableEntry& e) {
  size_t n = sizeof e + e.packet.size() + e.points.size();
  for (const auto& t : e.contents) n += sizeof t + t.size();
  return n;
}

bool read_entry(engine::Frame& f, DecoderRunState& st, const engine::Value& table, uint32_t key, TableEntry& e) {
  // Clears what an earlier key left in a reused entry.
  e = TableEntry{};
  engine::Value v = f.get_index(table, key), p;
  if (v.is_exception()) return false;
  // A missing entry is a success marked by none, distinct from an object without fields.
  if (v.is_nullish()) {
    e.none = true;
    return true;
  }
  if (!property(f, v, "contents", p)) return false;
  if (!p.is_nullish()) {
    double len = 0;
    if (!take(f, f.array_length(p), len)) return false;
    // Clamped as a double, before the cast; contents past the limit are dropped without an error.
    const auto n = static_cast<uint32_t>(std::clamp(len, 0.0, static_cast<double>(kMaxItemContents)));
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
    double n = 0;
    if (!take(f, f.to_number(p), n)) return false;
    e.byte = to_i64(n);
    // Tells a byte of 0 from no byte.
    e.has_byte = true;
  }
  if (!property(f, v, "packet", p)) return false;
  if (!p.is_nullish()) {
    if (!text_of(f, p, text)) return false;
    e.packet = bounded(st, std::move(text));
  }
  return true;
}

bool read_options(engine::Frame& f, DecoderRunState& st, const engine::Value& o, FrameOptions& out) {
  if (o.is_nullish()) return true;
  engine::Value p;
  double numbers[3] = {0, 0, 0};
  const char* names[3] = {"from", "step", "first"};
  for (int i = 0; i < 3; ++i) {
    if (!property(f, o, names[i], p)) return false;
    // Only undefined keeps the 0 here; null goes on to to_number, while the texts below treat it
    // as absent.
    if (p.is_undefined()) continue;
    if (!take(f, f.to_number(p), numbers[i])) return false;
  }
  // NaN is tested first because clamp would let it through. So -5 gives 0, 2.7 gives 2 and 1e10
  // gives 4294967295.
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
    // Set by the presence of a title, even an empty one.
    if (i == 0) out.packets = true;
  }
  return true;
}

}  // namespace quarvel::script::decoder_api
