// The shape (json/shape.h) of a described record: its keys as the record
// readers read them (record_readers.h), a member noted inline_record
// giving its own record's keys in its place, and the shape of each value.
// A list is bounded by `bound` (record name, key), which gives the most
// elements the list of that key may hold. A tagged union and any value
// that is no record or list are built whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "json/shape.h"
#include "protocol/record_notes.h"

namespace quarvel::wire {

using ListBound = std::size_t (*)(std::string_view record, std::string_view key);

template <class T>
json::ShapeRef shape_of(ListBound bound, std::string_view record = {}, std::string_view key = {});

template <class T>
void add_fields(ListBound bound, json::Shape& out) {
  boost::mp11::mp_for_each<members<T>>([&](auto d) {
    using D = decltype(d);
    if constexpr (has_note<T, D>(Note::inline_record)) {
      add_fields<member_type<T, D>>(bound, out);
    } else {
      constexpr std::string_view key = key_of<T, D>();
      out.fields.emplace_back(key, shape_of<member_type<T, D>>(bound, record_name<T>(), key));
    }
  });
}

template <class T>
json::ShapeRef shape_of(ListBound bound, std::string_view record, std::string_view key) {
  if constexpr (is_optional_v<T>) {
    return shape_of<typename T::value_type>(bound, record, key);
  } else if constexpr (is_vector_v<T>) {
    auto s = std::make_shared<json::Shape>();
    s->kind = json::Shape::Kind::list;
    s->element = shape_of<typename T::value_type>(bound);
    s->max_items = bound(record, key);
    return s;
  } else if constexpr (Described<T> && !TaggedRecord<T>) {
    auto s = std::make_shared<json::Shape>();
    add_fields<T>(bound, *s);
    return s;
  } else {
    return nullptr;
  }
}

}  // namespace quarvel::wire
