/*
 * Does the part of record reading that does not depend on the record's type. A layout holds keys,
 * presences and ready-made error texts; the walk over an object or array passes each value it
 * accepts to a callback together with its field index.
 */
#include "json/fields.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <utility>

namespace quarvel::json {

// array_fields_ is declared after entries_, so the size is known when it is clamped; SIZE_MAX thus
// means all fields.
FieldLayout::FieldLayout(std::string name, std::vector<Entry> entries, std::size_t array_fields)
    : expecting_(std::move(name)), entries_(std::move(entries)), array_fields_(std::min(array_fields, entries_.size())) {
  // The walk over an object marks fields in a 32-bit mask, one bit for each.
  assert(entries_.size() <= 32);
  const auto n = array_fields_;
  too_few_ = expecting_ + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
  too_many_ = elements_in_sequence(n);
}

int FieldLayout::find(std::string_view key) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

bool FieldLayout::read_fields(Value&& held, void* context, bool (*read)(void*, std::size_t, Value&&, Error&),
                              Error& e) const {
  if (held.is_object()) {
    std::uint32_t seen = 0;
    for (auto& m : held.members()) {
      const int i = find(m.key);
      if (i < 0) continue;
      const std::uint32_t bit = std::uint32_t{1} << i;
      if (seen & bit) {
        e = duplicate_field(entries_[i].key);
        return false;
      }
      seen |= bit;
      // Members are read in text order and the first failure ends the walk, leaving earlier fields
      // already written.
      if (!read(context, static_cast<std::size_t>(i), std::move(m.value), e)) return false;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!(seen & (std::uint32_t{1} << i)) && entries_[i].presence == Presence::required) {
        e = missing_field(entries_[i].key);
        return false;
      }
    }
    return true;
  }
  assert(held.is_array());
  auto& items = held.items();
  for (std::size_t i = 0; i < array_fields_; ++i) {
    if (i < items.size()) {
      if (!read(context, i, std::move(items[i]), e)) return false;
    } else if (entries_[i].presence == Presence::required || entries_[i].presence == Presence::optional) {
      e = invalid_length(i, too_few_);
      return false;
    }
  }
  // Checked last, so a bad element is reported before surplus ones.
  if (items.size() > array_fields_) {
    e = invalid_length(items.size(), too_many_);
    return false;
  }
  return true;
}

}  // namespace quarvel::json
