// Reading typed records out of a Value tree. A record's fields are listed,
// in declaration order, in a FieldTable (built from the record's
// description, protocol/record_readers.h); one generic reader walks
// the table for both forms a record may take: an object (keys matched exactly,
// other keys ignored, a field key given twice refused, absent required
// fields reported in declaration order) or an array (elements in
// declaration order). Each field's value is read by the ValueReader of its
// C++ type. Error texts name neither the record nor the key, except where
// the texts themselves do.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/value.h"

namespace quarvel::json {

// required: must be given, also in the array form.
// optional: absent or null gives none; the array form must still hold it.
// default_none: as optional, and the array form may end before it.
// defaulted: absent (or past the end of the array) keeps the member's
//   initial value; a given value, null included, must be of the type.
enum class Presence : std::uint8_t { required, optional, default_none, defaulted };

// ValueReader<T>::read(Value&&, T&, Error&) reads one value or fails with
// the error. Specialised below for scalars, optionals and lists; records
// specialise it where their tables live.
template <class T>
struct ValueReader;

// --- Scalars -----------------------------------------------------------

bool read_bool(const Value& v, bool& out, Error& e);
bool read_string(Value&& v, std::string& out, Error& e);
bool read_f64(const Value& v, double& out, Error& e);
bool read_f32(const Value& v, float& out, Error& e);
bool read_unsigned(const Value& v, std::uint64_t max, std::string_view name, std::uint64_t& out, Error& e);
bool read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out,
                 Error& e);

template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ValueReader<T> {
  static bool read(Value&& v, T& out, Error& e) {
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t u;
      if (!read_unsigned(v, std::numeric_limits<T>::max(), int_name<T>(), u, e)) return false;
      out = static_cast<T>(u);
    } else {
      std::int64_t i;
      if (!read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), int_name<T>(), i, e))
        return false;
      out = static_cast<T>(i);
    }
    return true;
  }
};

template <>
struct ValueReader<bool> {
  static bool read(Value&& v, bool& out, Error& e) { return read_bool(v, out, e); }
};

template <>
struct ValueReader<double> {
  static bool read(Value&& v, double& out, Error& e) { return read_f64(v, out, e); }
};

template <>
struct ValueReader<float> {
  static bool read(Value&& v, float& out, Error& e) { return read_f32(v, out, e); }
};

template <>
struct ValueReader<std::string> {
  static bool read(Value&& v, std::string& out, Error& e) { return read_string(std::move(v), out, e); }
};

template <class T>
struct ValueReader<std::optional<T>> {
  static bool read(Value&& v, std::optional<T>& out, Error& e) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T inner{};
    if (!ValueReader<T>::read(std::move(v), inner, e)) return false;
    out = std::move(inner);
    return true;
  }
};

// Room reserved up front for a list, whatever its length: at most 1 MiB of
// elements; the list grows beyond that as its elements are read.
inline constexpr std::size_t kMaxPreallocBytes = std::size_t{1} << 20;

template <class T>
struct ValueReader<std::vector<T>> {
  static bool read(Value&& v, std::vector<T>& out, Error& e) {
    if (!v.is_array()) {
      e = invalid_type(describe(v), "a sequence");
      return false;
    }
    auto& items = v.items();
    std::vector<T> list;
    list.reserve(std::min(items.size(), kMaxPreallocBytes / std::max<std::size_t>(sizeof(T), 1)));
    for (auto& item : items) {
      T element{};
      if (!ValueReader<T>::read(std::move(item), element, e)) return false;
      list.push_back(std::move(element));
    }
    out = std::move(list);
    return true;
  }
};

// --- Field tables ------------------------------------------------------

template <class S>
struct Field {
  std::string_view key;
  Presence presence;
  bool (*read)(Value&&, S&, Error&);
};

// What the generic reader needs of a table besides the readers themselves:
// one copy of it for every record, not one per record type.
class FieldLayout {
 public:
  struct Entry {
    std::string_view key;
    Presence presence;
  };

  FieldLayout(std::string name, std::vector<Entry> entries, std::size_t array_fields);

  const std::string& expecting() const { return expecting_; }
  const std::string& too_few() const { return too_few_; }
  const std::string& too_many() const { return too_many_; }
  std::size_t array_fields() const { return array_fields_; }
  int find(std::string_view key) const;

  // Reads held fields, calling read(context, i, value, e) for field i.
  bool read_fields(Value&& held, void* context, bool (*read)(void*, std::size_t, Value&&, Error&), Error& e) const;

 private:
  std::string expecting_;
  std::string too_few_;
  std::string too_many_;
  std::vector<Entry> entries_;
  std::size_t array_fields_;
};

template <class S>
std::vector<FieldLayout::Entry> layout_entries(const std::vector<Field<S>>& fields) {
  std::vector<FieldLayout::Entry> out;
  out.reserve(fields.size());
  for (const auto& f : fields) out.push_back({f.key, f.presence});
  return out;
}

template <class S>
class FieldTable : public FieldLayout {
 public:
  // `name` as the expected texts write it: "struct ExportOptions" or
  // "struct variant ClientMsg::Tile".
  // Only the first `array_fields` fields have a place in the array form (the
  // others were added later and are read from objects alone), and the texts
  // count those.
  FieldTable(std::string name, std::vector<Field<S>> fields, std::size_t array_fields = SIZE_MAX)
      : FieldLayout(std::move(name), layout_entries(fields), array_fields), fields_(std::move(fields)) {}

  const std::vector<Field<S>>& fields() const { return fields_; }

 private:
  std::vector<Field<S>> fields_;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class M>
struct member_of;
template <class C, class T>
struct member_of<T C::*> {
  using owner = C;
  using type = T;
};

template <class X>
X& follow(X& x) {
  return x;
}
template <auto M, auto... Ms, class X>
auto& follow(X& x) {
  return follow<Ms...>(x.*M);
}

// One field: its key, its presence and where its value goes. A path of
// member pointers reaches into a nested member (a request that carries a
// record's fields at its own level).
template <Presence P, auto M, auto... Ms>
constexpr Field<typename member_of<decltype(M)>::owner> field(std::string_view key) {
  using S = typename member_of<decltype(M)>::owner;
  using T = std::remove_reference_t<decltype(follow<M, Ms...>(std::declval<S&>()))>;
  static_assert(P == Presence::required || P == Presence::defaulted || is_optional<T>::value,
                "a field that may be none needs an optional member");
  return {key, P, [](Value&& v, S& s, Error& e) { return ValueReader<T>::read(std::move(v), follow<M, Ms...>(s), e); }};
}

// A field whose value is read by `Read` (bool(Value&&, M&, Error&)) rather
// than by the reader of its type.
template <Presence P, auto Read, auto M, auto... Ms>
constexpr Field<typename member_of<decltype(M)>::owner> field_with(std::string_view key) {
  using S = typename member_of<decltype(M)>::owner;
  return {key, P, [](Value&& v, S& s, Error& e) { return Read(std::move(v), follow<M, Ms...>(s), e); }};
}

// Reads held fields (an object's members or an array's elements) into `out`,
// which holds the defaults on entry.
template <class S>
bool read_fields(const FieldTable<S>& table, Value&& held, S& out, Error& e) {
  struct Target {
    const FieldTable<S>& table;
    S& out;
  } target{table, out};
  return table.read_fields(
      std::move(held), &target,
      [](void* t, std::size_t i, Value&& v, Error& err) {
        const auto* to = static_cast<const Target*>(t);
        return to->table.fields()[i].read(std::move(v), to->out, err);
      },
      e);
}

// Reads a record given as an object or an array.
template <class S>
bool read_record(const FieldTable<S>& table, Value&& v, S& out, Error& e) {
  if (!v.is_object() && !v.is_array()) {
    e = invalid_type(describe(v), table.expecting());
    return false;
  }
  return read_fields(table, std::move(v), out, e);
}

// The check of a kind without fields: an object may hold anything, an array
// nothing.
bool read_no_fields(const Value& held, Error& e);

}  // namespace quarvel::json
