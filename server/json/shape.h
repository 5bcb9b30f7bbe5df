// What a reader builds of a text whose records it knows. A record shape
// names the keys the record reads, each with the shape of its value: the
// value of any other key is checked and skipped, never built. A list shape
// gives its elements' shape and the most elements the list may hold. Where
// no shape is given, the value is built whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel::json {

struct Shape;
using ShapeRef = std::shared_ptr<const Shape>;  // none: built whole

struct Shape {
  enum class Kind : std::uint8_t { record, list };
  Kind kind = Kind::record;
  // A record's keys in declaration order, which is also the order of the
  // array form's elements.
  std::vector<std::pair<std::string_view, ShapeRef>> fields;
  // A list's elements.
  ShapeRef element;
  std::size_t max_items = SIZE_MAX;

  // The shape of a record's key, or of the array form's element `index`;
  // `known` false for a key the record does not read.
  const Shape* field(std::string_view key, bool& known) const {
    for (const auto& [k, s] : fields)
      if (k == key) {
        known = true;
        return s.get();
      }
    known = false;
    return nullptr;
  }
  const Shape* position(std::size_t index) const { return index < fields.size() ? fields[index].second.get() : nullptr; }
};

}  // namespace quarvel::json
