/*
 * Turns parsed JSON values into the shared records. Plain records go through a ValueReader
 * generated by QV_RECORD_READER, which hands a field table to read_record. A trigger definition
 * goes through read_tagged: it takes out the tag, read_tag maps that to an index, and the index
 * picks the read_alternative that reads the rest. ProxyMode has a reader of its own. Each reader
 * returns false and fills the error when it refuses a value.
 */
#include "protocol/record_readers.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

namespace quarvel::wire {

// The trigger point must be a finite fraction: the capture start, the
// capture_config message and the workspace file all need one, and a
// magnitude beyond the float range would come back as a null the readers
// refuse.
bool read_trigger_position(json::Value&& v, float& out, json::Error& e) {
  // A number such as 1e39 is valid JSON but exceeds the largest float, about 3.4e38, so success
  // here does not yet mean a finite result. On refusal, out may already have been overwritten.
  if (!json::read_f32(v, out, e)) return false;
  if (std::isfinite(out)) return true;
  e = json::invalid_value(json::describe(v), "f32");
  return false;
}

namespace {

using json::Error;
using json::Kind;
using json::Value;

// The table is built on the first call for a type and kept, so the returned reference stays valid
// for later reads.
template <class T>
const json::FieldTable<T>& record_table() {
  static const json::FieldTable<T> table{"struct " + record_name<T>(), described_fields<T>()};
  return table;
}

// The tag: a name, or the index of an alternative.
template <class T>
bool read_tag(const Value& v, std::size_t& index, Error& e) {
  constexpr const auto& tags = Tagged<T>::tags;
  switch (v.kind()) {
    case Kind::String:
      for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] == v.str()) {
          index = i;
          return true;
        }
      }
      e = json::unknown_variant(v.str(), tags.data(), tags.size());
      return false;
    // With the six trigger tags, 1 means the same as "edge", and 6 is refused.
    case Kind::UInt:
      if (v.as_uint() < tags.size()) {
        index = static_cast<std::size_t>(v.as_uint());
        return true;
      }
      e = json::invalid_value(json::describe(v), "variant index 0 <= i < " + std::to_string(tags.size()));
      return false;
    default:
      e = json::invalid_type(json::describe(v), "variant identifier");
      return false;
  }
}

// The fields held beside the tag, read as alternative I.
template <class T, std::size_t I>
bool read_alternative(Value&& held, T& out, Error& e) {
  using A = std::variant_alternative_t<I, typename Tagged<T>::Variant>;
  auto& variant = out.*Tagged<T>::D::pointer;
  if constexpr (boost::mp11::mp_size<members<A>>::value == 0) {
    static_assert(fully_described<A>());
    // The variant is changed only after the fields were read, so a refused value leaves the old
    // alternative in place.
    if (!json::read_no_fields(held, e)) return false;
    variant.template emplace<I>();
  } else {
    static const json::FieldTable<A> table{
        "struct variant " + record_name<T>() + "::" + camel_case(Tagged<T>::tags[I]),
        described_fields<A>()};
    // Read into a fresh object, so nothing of a previous alternative shows through in members that
    // the input leaves out.
    A alt{};
    if (!json::read_fields(table, std::move(held), alt, e)) return false;
    variant.template emplace<I>(std::move(alt));
  }
  return true;
}

template <class T>
bool read_tagged(Value&& v, T& out, Error& e) {
  // The tag is found first (its problems in text order); only then does the
  // alternative look at the fields held beside it.
  const std::string_view tag_key = Tagged<T>::tag_key;
  std::size_t index = 0;
  Value held;
  if (v.is_object()) {
    bool tagged = false;
    Value::Object rest;
    for (auto& m : v.members()) {
      if (m.key != tag_key) {
        // The other members keep their text order, whether they stand before or after the tag.
        rest.push_back(std::move(m));
        continue;
      }
      // Tested before the second tag is read, so a repeat is reported as a duplicate even if its
      // value is unknown.
      if (tagged) {
        e = json::duplicate_field(tag_key);
        return false;
      }
      if (!read_tag<T>(m.value, index, e)) return false;
      tagged = true;
    }
    if (!tagged) {
      e = json::missing_field(tag_key);
      return false;
    }
    held = Value::object(std::move(rest));
  } else if (v.is_array()) {
    // In array form the tag comes first and the fields follow by position.
    auto& items = v.items();
    if (items.empty()) {
      e = json::missing_field(tag_key);
      return false;
    }
    if (!read_tag<T>(items.front(), index, e)) return false;
    // Without the tag, the alternative finds its first field at position 0.
    items.erase(items.begin());
    held = std::move(v);
  } else {
    e = json::invalid_type(json::describe(v), "internally tagged enum " + record_name<T>());
    return false;
  }
  using Reader = bool (*)(Value&&, T&, Error&);
  // One reader per tag, at the tag's own index: tag i must therefore name alternative i of the
  // variant. A successful read_tag guarantees that the index below is in range.
  static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, sizeof...(I)>{&read_alternative<T, I>...};
  }(std::make_index_sequence<Tagged<T>::tags.size()>());
  return readers[index](std::move(held), out, e);
}

}  // namespace
}  // namespace quarvel::wire

namespace quarvel::json {

// Defines the read function of one record type; the macro ends with this list.
#define QV_RECORD_READER(Type)                                            \
  bool ValueReader<Type>::read(Value&& v, Type& out, Error& e) {          \
    return read_record(wire::record_table<Type>(), std::move(v), out, e); \
  }

QV_RECORD_READER(CaptureRequest)
QV_RECORD_READER(ChannelDesc)
QV_RECORD_READER(ClientDiag)
QV_RECORD_READER(ExportOptions)
QV_RECORD_READER(GuiValue)
QV_RECORD_READER(IndustrialDesc)
QV_RECORD_READER(RowFilter)
QV_RECORD_READER(ScriptCaps)
QV_RECORD_READER(TrigStepDesc)
QV_RECORD_READER(TriggerRequest)

#undef QV_RECORD_READER

bool ValueReader<TriggerDefDesc>::read(Value&& v, TriggerDefDesc& out, Error& e) {
  return wire::read_tagged(std::move(v), out, e);
}

bool ValueReader<ProxyMode>::read(Value&& v, ProxyMode& out, Error& e) {
  // A name, or an object whose single key is the name and whose value is
  // null or an empty object.
  constexpr const auto& texts = wire::EnumNames<ProxyMode>::texts;
  const Value* payload = nullptr;
  const std::string* name = nullptr;
  if (v.kind() == Kind::String) {
    // Points into v, which is not moved from, so the name remains valid to the end.
    name = &v.str();
  } else if (v.is_object()) {
    if (v.members().size() != 1) {
      e = invalid_value("map", "map with a single key");
      return false;
    }
    name = &v.members().front().key;
    payload = &v.members().front().value;
  } else {
    e = invalid_type(describe(v), "string or map");
    return false;
  }
  // The table size stands for "not found", as no text has that index.
  std::size_t index = texts.size();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == *name) index = i;
  }
  if (index == texts.size()) {
    e = unknown_variant(*name, texts.data(), texts.size());
    return false;
  }
  // Checked after the name, so an unknown name is reported ahead of a bad payload.
  if (payload && !payload->is_null() && !(payload->is_object() && payload->members().empty())) {
    e = invalid_type(describe(*payload), "unit");
    return false;
  }
  // The position of the text becomes the enum value, so the texts must stand in the order of the
  // enumerators, counted from 0.
  out = static_cast<ProxyMode>(index);
  return true;
}

}  // namespace quarvel::json
