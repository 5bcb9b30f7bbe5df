// The one generic walker behind every server message: write_value turns any
// value of the wire's field kinds into compact JSON. A record's keys are its
// description's members, in written order (record_wire.h), after those of
// its described bases; a message adds its `kTag` as "type". An enumeration
// is written as its enumerator's name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "json/writer.h"
#include "protocol/record_wire.h"

namespace quarvel::wire {

enum class Form : std::uint8_t {
  plain,
  omit_if_absent,  // an absent optional leaves its key out
  empty_as_null,   // an absent or empty optional text is written null
  inline_record,   // the member's own keys continue this object
};

template <class T>
concept Record = Described<T> && !TaggedRecord<T>;
template <class T>
concept Enumeration = DescribedEnum<T>;

template <class T>
inline constexpr bool no_form = false;

template <class V>
void write_value(std::string& out, const V& v);

inline void write_key(std::string& out, std::string_view key, bool& first) {
  if (!first) out.push_back(',');
  first = false;
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

template <class T>
void write_fields(std::string& out, const T& rec, bool& first);

template <class M>
void write_member(std::string& out, std::string_view key, const M& value, Form form, bool& first) {
  if constexpr (Record<M>) {
    if (form == Form::inline_record) {
      write_fields(out, value, first);
      return;
    }
  }
  if constexpr (is_optional_v<M>) {
    if (form == Form::omit_if_absent && !value) return;
    if constexpr (std::is_same_v<M, std::optional<std::string>>) {
      if (form == Form::empty_as_null && (!value || value->empty())) {
        write_key(out, key, first);
        json::write_null(out);
        return;
      }
    }
  }
  write_key(out, key, first);
  write_value(out, value);
}

template <class T, class D>
constexpr Form form_of() {
  if (has_note<T, D>(Note::omit_if_absent)) return Form::omit_if_absent;
  if (has_note<T, D>(Note::empty_as_null)) return Form::empty_as_null;
  if (has_note<T, D>(Note::inline_record)) return Form::inline_record;
  return Form::plain;
}

template <class T>
using bases = boost::describe::describe_bases<T, boost::describe::mod_public>;

template <class T>
void write_fields(std::string& out, const T& rec, bool& first) {
  static_assert(fully_described<T>());
  boost::mp11::mp_for_each<bases<T>>([&](auto b) {
    using B = typename decltype(b)::type;
    write_fields(out, static_cast<const B&>(rec), first);
  });
  boost::mp11::mp_for_each<members<T>>([&](auto d) {
    using D = decltype(d);
    write_member(out, key_of<T, D>(), rec.*D::pointer, form_of<T, D>(), first);
  });
}

// "{", the tag pair when there is one, the record's keys, "}".
template <class T>
void write_object(std::string& out, const T& rec, std::string_view tag_key, std::string_view tag) {
  out.push_back('{');
  bool first = true;
  if (!tag_key.empty()) {
    write_key(out, tag_key, first);
    out.push_back('"');
    out.append(tag);
    out.push_back('"');
  }
  write_fields(out, rec, first);
  out.push_back('}');
}

template <class V>
void write_value(std::string& out, const V& v) {
  static_assert(!std::is_same_v<V, char>, "char has no wire form; use a sized integer or a text");
  if constexpr (std::is_same_v<V, bool>) {
    json::write_bool(out, v);
  } else if constexpr (std::is_same_v<V, std::string>) {
    json::write_string(out, v);
  } else if constexpr (std::is_same_v<V, float>) {
    json::write_f32(out, v);
  } else if constexpr (std::is_same_v<V, double>) {
    json::write_f64(out, v);
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
    json::write_u64(out, v);
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    json::write_i64(out, v);
  } else if constexpr (Enumeration<V>) {
    constexpr const auto& texts = EnumNames<V>::texts;
    auto index = static_cast<std::size_t>(v);
    if (index >= texts.size()) {
      json::write_null(out);  // not an enumerator: unreachable through the typed API
      return;
    }
    out.push_back('"');
    out.append(texts[index]);
    out.push_back('"');
  } else if constexpr (is_optional_v<V>) {
    if (v)
      write_value(out, *v);
    else
      json::write_null(out);
  } else if constexpr (is_vector_v<V>) {
    out.push_back('[');
    bool first = true;
    for (const auto& e : v) {
      if (!first) out.push_back(',');
      first = false;
      write_value(out, e);
    }
    out.push_back(']');
  } else if constexpr (TaggedRecord<V>) {
    const auto& variant = v.*Tagged<V>::D::pointer;
    std::visit([&](const auto& alt) { write_object(out, alt, Tagged<V>::tag_key, Tagged<V>::tags[variant.index()]); },
               variant);
  } else if constexpr (Record<V>) {
    write_object(out, v, {}, {});
  } else {
    static_assert(no_form<V>, "this type has no wire form: describe it");
  }
}

}  // namespace quarvel::wire
