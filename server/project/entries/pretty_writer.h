// The layout of the archive's JSON entries: two spaces of indentation per
// level, ": " after a key, one member or element per line, [] and {} when
// empty, no newline at the end. Keys come from the records' descriptions in
// declaration order; an absent optional is null.
//
// Floats are the shortest text that reads back to the same value. A 32-bit
// float beyond the range (a setting read as infinite) is written as 1e39 or
// -1e39, which reads back as the same infinity, so that no saved file holds
// a null where the reader wants a number. A double that is not finite is
// null (its fields read null as absent).
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/writer.h"
#include "model/saved_records.h"
#include "protocol/record_wire.h"

namespace quarvel::project {

class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}

  template <class V>
  void value(const V& v);

 private:
  template <class T>
  void members(const T& rec, bool& first);
  template <class T>
  void object(const T& rec, std::string_view tag_key = {}, std::string_view tag = {});
  void key(std::string_view k, bool& first);
  void newline();
  void f32(float f);

  std::string& out_;
  int depth_ = 0;
};

// Only a measure on a generator row says so.
template <class T>
constexpr bool omitted_member(const T&, std::string_view) {
  return false;
}
inline bool omitted_member(const SavedMeasure& m, std::string_view key) { return key == "generator" && !m.generator; }

template <class T>
void PrettyWriter::members(const T& rec, bool& first) {
  static_assert(wire::fully_described<T>());
  boost::mp11::mp_for_each<wire::members<T>>([&](auto d) {
    using D = decltype(d);
    const auto& v = rec.*D::pointer;
    constexpr std::string_view k = wire::key_of<T, D>();
    if constexpr (wire::has_note<T, D>(wire::Note::inline_record)) {
      members(v, first);
    } else {
      if (omitted_member(rec, k)) return;
      key(k, first);
      value(v);
    }
  });
}

template <class T>
void PrettyWriter::object(const T& rec, std::string_view tag_key, std::string_view tag) {
  out_.push_back('{');
  ++depth_;
  bool first = true;
  if (!tag_key.empty()) {
    key(tag_key, first);
    json::write_string(out_, tag);
  }
  members(rec, first);
  --depth_;
  if (!first) newline();
  out_.push_back('}');
}

template <class V>
void PrettyWriter::value(const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    json::write_bool(out_, v);
  } else if constexpr (std::is_same_v<V, std::string>) {
    json::write_string(out_, v);
  } else if constexpr (std::is_same_v<V, float>) {
    f32(v);
  } else if constexpr (std::is_same_v<V, double>) {
    json::write_f64(out_, v);  // null when not finite
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
    json::write_u64(out_, v);
  } else if constexpr (std::is_integral_v<V>) {
    json::write_i64(out_, v);
  } else if constexpr (wire::is_optional_v<V>) {
    if (v) value(*v);
    else json::write_null(out_);
  } else if constexpr (wire::is_vector_v<V>) {
    out_.push_back('[');
    ++depth_;
    bool first = true;
    for (const auto& e : v) {
      if (!first) out_.push_back(',');
      first = false;
      newline();
      value(static_cast<const typename V::value_type&>(e));
    }
    --depth_;
    if (!first) newline();
    out_.push_back(']');
  } else if constexpr (wire::TaggedRecord<V>) {
    const auto& variant = v.*wire::Tagged<V>::D::pointer;
    std::visit([&](const auto& alt) { object(alt, wire::Tagged<V>::tag_key, wire::Tagged<V>::tags[variant.index()]); },
               variant);
  } else {
    static_assert(wire::Described<V>, "no file form for this type");
    object(v);
  }
}

// The entry text of one record.
template <class T>
std::string pretty_json(const T& record) {
  std::string out;
  out.reserve(128);
  PrettyWriter(out).value(record);
  return out;
}

}  // namespace quarvel::project
