// Natives whose arguments are their parameters: `native(fn)` reads each
// argument by its parameter's type, in order, by the language's own
// conversions, and calls fn with the values. The first conversion that
// throws ends the call with its exception pending; fn does not run and the
// arguments after it are not touched (a conversion may run script code).
//
// double, int32_t, int64_t and std::string read as Args::number, int32,
// int64 and string; bool as Args::boolean; Value as the argument itself,
// unconverted; any other type T by its `static std::optional<T>
// from_arg(const Args&, int)`. A first parameter `const Args&` receives the
// call's arguments themselves (for its frame or its count), and the values
// are read from the first argument on.
//
// std::optional<T> is a trailing argument the call may leave out: none when
// the call passes fewer arguments, else T's conversion (undefined too).
// Later<T> is read only when the native asks, for an argument whose
// conversion must wait for a check or for what the native reads first.
//
// The arity, which the engine reports as the function's length and below
// which a call throws, is the number of parameters that are not optional.
// `row(name, fn)` makes one registration of such a native and
// `register_natives` sets a table of them on an object, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "script/engine/engine.h"

namespace quarvel::script::engine {

template <class T>
struct Later;

namespace native_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_optional<Later<std::optional<T>>> : std::true_type {};

template <class T>
struct is_later : std::false_type {};
template <class T>
struct is_later<Later<T>> : std::true_type {};

}  // namespace native_detail

template <class T>
std::optional<T> arg_as(const Args& a, int i) {
  if constexpr (std::is_same_v<T, double>) return a.number(i);
  else if constexpr (std::is_same_v<T, int32_t>) return a.int32(i);
  else if constexpr (std::is_same_v<T, int64_t>) return a.int64(i);
  else if constexpr (std::is_same_v<T, std::string>) return a.string(i);
  else if constexpr (std::is_same_v<T, bool>) return a.boolean(i);
  else if constexpr (std::is_same_v<T, Value>) return a.value(i);
  else if constexpr (native_detail::is_later<T>::value) return T(a, i);
  else if constexpr (native_detail::is_optional<T>::value) {
    // Absent is an argument the call did not pass; beyond the arity the
    // engine gives no value to read.
    if (i >= a.count()) return T(std::nullopt);
    auto v = arg_as<typename T::value_type>(a, i);
    if (!v) return std::nullopt;
    return T(std::move(*v));
  } else {
    return T::from_arg(a, i);
  }
}

// An argument read when the native calls read(), by T's conversion.
template <class T>
struct Later {
  Later(const Args& a, int i) : args(&a), index(i) {}
  std::optional<T> read() const { return arg_as<T>(*args, index); }
  const Args* args;
  int index;
};

// Reads the given arguments in order; none when a conversion threw (the
// later ones are then not read).
template <class... T>
std::optional<std::tuple<T...>> read(const Later<T>&... later) {
  std::tuple<std::optional<T>...> got;
  bool ok = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((ok = ok && (std::get<I>(got) = later.read()).has_value()), ...);
  }(std::index_sequence_for<T...>{});
  if (!ok) return std::nullopt;
  return std::apply([](auto&... v) { return std::tuple<T...>(std::move(*v)...); }, got);
}

namespace native_detail {

template <class M>
struct params_of;
template <class C, class R, class... P>
struct params_of<R (C::*)(P...) const> {
  using type = std::tuple<std::remove_cvref_t<P>...>;
};

template <class Params>
constexpr std::size_t first_value() {
  if constexpr (std::tuple_size_v<Params> > 0) {
    return std::is_same_v<std::tuple_element_t<0, Params>, Args> ? 1 : 0;
  } else {
    return 0;
  }
}

// The parameters that are not optional; none may follow an optional one.
template <class Params, std::size_t Skip>
constexpr int required_count() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    constexpr bool optional[] = {false, is_optional<std::tuple_element_t<Skip + I, Params>>::value...};
    int required = 0;
    bool seen_optional = false;
    for (std::size_t k = 1; k < sizeof optional; ++k) {
      if (optional[k]) seen_optional = true;
      else if (seen_optional) return -1;
      else ++required;
    }
    return required;
  }(std::make_index_sequence<std::tuple_size_v<Params> - Skip>{});
}

// Reads parameter I (argument I - Skip), then the ones after it, then calls.
template <class Params, std::size_t Skip, std::size_t I, class F, class... Read>
Reply read_and_call(const F& fn, const Args& a, Read&&... read) {
  if constexpr (I == std::tuple_size_v<Params>) {
    if constexpr (Skip == 1) return fn(a, std::forward<Read>(read)...);
    else return fn(std::forward<Read>(read)...);
  } else {
    auto v = arg_as<std::tuple_element_t<I, Params>>(a, static_cast<int>(I - Skip));
    if (!v) return Reply::exception();
    return read_and_call<Params, Skip, I + 1>(fn, a, std::forward<Read>(read)..., std::move(*v));
  }
}

}  // namespace native_detail

// The arity of native(fn): its parameters that are not optional.
template <class F>
constexpr int native_arity() {
  using Params = typename native_detail::params_of<decltype(&F::operator())>::type;
  constexpr int n = native_detail::required_count<Params, native_detail::first_value<Params>()>();
  static_assert(n >= 0, "optional parameters come last");
  return n;
}

template <class F>
NativeFn native(F fn) {
  using Params = typename native_detail::params_of<decltype(&F::operator())>::type;
  constexpr std::size_t skip = native_detail::first_value<Params>();
  return [fn = std::move(fn)](const Args& a) -> Reply {
    return native_detail::read_and_call<Params, skip, skip>(fn, a);
  };
}

// One registration: the name, the native and its arity.
struct NativeRow {
  const char* name;
  // Mutable so that register_natives can move it out of its list.
  mutable NativeFn fn;
  int arity;
};

template <class F>
NativeRow row(const char* name, F fn) {
  constexpr int arity = native_arity<F>();
  return NativeRow{name, native(std::move(fn)), arity};
}

// Sets each row's native on `obj`, in order; the first that fails ends it
// with the engine's text.
inline Result<void, std::string> register_natives(Frame& f, Value& obj, std::initializer_list<NativeRow> rows) {
  for (const NativeRow& r : rows)
    if (auto set = f.set_function(obj, r.name, r.arity, std::move(r.fn)); !set) return set;
  return {};
}

}  // namespace quarvel::script::engine
