// How a described record goes on the wire. A record lists its members once
// (BOOST_DESCRIBE_STRUCT beside the struct, in wire order); the request
// reader and the message writer both walk that list. The key is the
// member's name. What differs from the default rules is said in Wire<T>:
//
//   notes         a tuple of exceptions, one per member (below);
//   all_defaulted every member may be absent (an optional as default_none,
//                 any other as defaulted);
//   tags          for a record whose one member is a std::variant: written
//                 and read as an internally tagged union, the member's name
//                 the tag key, one tag per alternative in order. An
//                 alternative's name is the tag in CamelCase.
//
// By default a member is required when read, unless it is an optional
// (then absent and null give none, but the array form must hold it), and
// written as its value (an absent optional as null). The reader's error texts
// name a record by its type's own name, without its namespaces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/core/type_name.hpp>
#include <boost/describe/bases.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/pfr/core.hpp>

#include "json/error.h"
#include "json/value.h"

namespace quarvel::wire {

template <class T>
struct Wire {};

enum class Note : std::uint8_t {
  defaulted,       // read: absent, or past the end of the array, keeps the initial value
  default_none,    // read: an optional the array form may also end before
  omit_if_absent,  // write: an absent optional leaves its key out
  empty_as_null,   // write: an absent or empty optional text is written null
  inline_record,   // read and write: the member's own keys continue this object
};

template <class C, class M>
struct MemberNote {
  M C::*member;
  Note note;
};

// The member's wire key differs from its name.
template <class C, class M>
struct KeyNote {
  M C::*member;
  std::string_view key;
};

// The member's value is read by `read` rather than by the reader of its type.
template <class C, class M>
struct ReadNote {
  M C::*member;
  bool (*read)(json::Value&&, M&, json::Error&);
};

// defaulted(&T::m) and the others: a note of that kind about member m.
template <Note N>
struct MemberNoteOf {
  template <class C, class M>
  constexpr MemberNote<C, M> operator()(M C::*m) const {
    return {m, N};
  }
};
inline constexpr MemberNoteOf<Note::defaulted> defaulted{};
inline constexpr MemberNoteOf<Note::default_none> default_none{};
inline constexpr MemberNoteOf<Note::omit_if_absent> omit_if_absent{};
inline constexpr MemberNoteOf<Note::empty_as_null> empty_as_null{};
inline constexpr MemberNoteOf<Note::inline_record> inline_record{};

template <class C, class M>
constexpr KeyNote<C, M> key(M C::*m, std::string_view k) {
  return {m, k};
}
template <class C, class M>
constexpr ReadNote<C, M> read_with(M C::*m, bool (*read)(json::Value&&, M&, json::Error&)) {
  return {m, read};
}

// The notes of one record, given in this namespace, T naming the record:
//   QV_WIRE_NOTES(ClientDiag, defaulted(&T::user_agent), defaulted(&T::log));
#define QV_WIRE_NOTES(Type, ...)                           \
  template <>                                              \
  struct Wire<Type> {                                      \
    using T = Type;                                        \
    static constexpr auto notes = std::tuple{__VA_ARGS__}; \
  }

// --- Descriptions ------------------------------------------------------

template <class T>
concept Described = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

template <class T>
using members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T, class D>
using member_type = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector_v = false;
template <class T>
inline constexpr bool is_vector_v<std::vector<T>> = true;

template <class T>
constexpr auto notes_of() {
  if constexpr (requires { Wire<T>::notes; }) return Wire<T>::notes;
  else return std::tuple{};
}

template <class T, class F>
constexpr void for_each_note(F&& f) {
  std::apply([&](const auto&... n) { (f(n), ...); }, notes_of<T>());
}

// The note of kind N<T, M> given for member D, if any, handed to f.
template <template <class, class> class N, class T, class D, class F>
constexpr void with_note(F&& f) {
  for_each_note<T>([&](const auto& note) {
    if constexpr (std::is_same_v<std::decay_t<decltype(note)>, N<T, member_type<T, D>>>) {
      if (note.member == D::pointer) f(note);
    }
  });
}

template <class T, class D>
constexpr bool has_note(Note which) {
  bool found = false;
  with_note<MemberNote, T, D>([&](const auto& note) { found = found || note.note == which; });
  return found;
}

template <class T, class D>
constexpr std::string_view key_of() {
  std::string_view k = D::name;
  with_note<KeyNote, T, D>([&](const auto& note) { k = note.key; });
  return k;
}

template <class T, class D>
constexpr auto reader_of() {
  bool (*read)(json::Value&&, member_type<T, D>&, json::Error&) = nullptr;
  with_note<ReadNote, T, D>([&](const auto& note) { read = note.read; });
  return read;
}

// Each note is about a member of the description.
template <class T>
constexpr bool notes_name_members() {
  bool all = true;
  for_each_note<T>([&](const auto& note) {
    bool found = false;
    boost::mp11::mp_for_each<members<T>>([&](auto d) {
      using D = decltype(d);
      if constexpr (std::is_same_v<decltype(note.member), std::remove_const_t<decltype(D::pointer)>>) {
        if (note.member == D::pointer) found = true;
      }
    });
    all = all && found;
  });
  return all;
}

// Every member is in the description: a member added to the struct but not
// to its BOOST_DESCRIBE_STRUCT would silently never go on the wire. And a
// note about anything else would silently change nothing.
// A record with a base (messages that share one body under several tags)
// adds no member of its own.
template <class T>
constexpr bool fully_described() {
  using Bases = boost::describe::describe_bases<T, boost::describe::mod_public>;
  if constexpr (boost::mp11::mp_size<Bases>::value == 0) {
    static_assert(boost::mp11::mp_size<members<T>>::value == boost::pfr::tuple_size_v<T>,
                  "a member of this record is missing from its BOOST_DESCRIBE_STRUCT");
  } else {
    static_assert(boost::mp11::mp_size<Bases>::value == 1 && boost::mp11::mp_size<members<T>>::value == 0 &&
                      sizeof(T) == sizeof(typename boost::mp11::mp_front<Bases>::type),
                  "a record with a base adds no members");
  }
  static_assert(notes_name_members<T>(), "a note of this record names no member of its description");
  return true;
}

template <class T>
constexpr bool all_defaulted() {
  if constexpr (requires { Wire<T>::all_defaulted; }) return Wire<T>::all_defaulted;
  else return false;
}

// "Manifest" for quarvel::project::Manifest: how the texts name a record.
template <class T>
const std::string& record_name() {
  static const std::string name = [] {
    std::string full = boost::core::type_name<T>();
    const auto colon = full.rfind("::");
    return colon == std::string::npos ? full : full.substr(colon + 2);
  }();
  return name;
}

// --- Tagged unions -----------------------------------------------------

template <class T>
inline constexpr bool is_variant_v = false;
template <class... A>
inline constexpr bool is_variant_v<std::variant<A...>> = true;

template <class T>
concept TaggedRecord = Described<T> && requires { Wire<T>::tags; };

// The one member of a tagged union: the variant.
template <TaggedRecord T>
struct Tagged {
  static_assert(boost::mp11::mp_size<members<T>>::value == 1, "a tagged union has its variant as its one member");
  using D = boost::mp11::mp_front<members<T>>;
  using Variant = member_type<T, D>;
  static_assert(is_variant_v<Variant>, "a tagged union's member is a std::variant");
  static constexpr const auto& tags = Wire<T>::tags;
  static_assert(std::tuple_size_v<std::decay_t<decltype(tags)>> == std::variant_size_v<Variant>,
                "one tag per alternative");
  static constexpr std::string_view tag_key = key_of<T, D>();
};

// "logic_level" -> "LogicLevel": how the texts name a tagged alternative.
inline std::string camel_case(std::string_view tag) {
  std::string out;
  out.reserve(tag.size());
  bool upper = true;
  for (char c : tag) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

// --- Described enumerations --------------------------------------------

template <class E>
concept DescribedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value;

template <DescribedEnum E>
using enumerators = boost::describe::describe_enumerators<E>;

template <DescribedEnum E>
constexpr bool counts_from_zero() {
  bool dense = true;
  std::size_t i = 0;
  boost::mp11::mp_for_each<enumerators<E>>([&](auto d) { dense = dense && static_cast<std::size_t>(d.value) == i++; });
  return dense;
}

// The enumerators' names, which are their wire texts, indexed by value.
template <DescribedEnum E>
struct EnumNames {
  static_assert(counts_from_zero<E>(), "the enumerators of a wire enumeration count up from 0");
  static constexpr auto texts = [] {
    std::array<std::string_view, boost::mp11::mp_size<enumerators<E>>::value> t{};
    std::size_t i = 0;
    boost::mp11::mp_for_each<enumerators<E>>([&](auto d) { t[i++] = d.name; });
    return t;
  }();
};

}  // namespace quarvel::wire
