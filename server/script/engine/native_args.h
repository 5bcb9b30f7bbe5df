// Natives whose arguments are their parameters: `native(fn)` reads each
// argument by its parameter's type, in order, by the language's own
// conversions, and calls fn with the values. The first conversion that
// throws ends the call with its exception pending; fn does not run and the
// arguments after it are not touched (a conversion may run script code).
//
// double, int32_t, int64_t and std::string read as Args::number, int32,
// int64 and string; any other type T by its `static std::optional<T>
// from_arg(const Args&, int)`. A first parameter `const Args&` receives the
// call's arguments themselves (for its frame or its count), and the values
// are read from the first argument on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "script/engine/engine.h"

namespace quarvel::script::engine {

template <class T>
std::optional<T> arg_as(const Args& a, int i) {
  if constexpr (std::is_same_v<T, double>) return a.number(i);
  else if constexpr (std::is_same_v<T, int32_t>) return a.int32(i);
  else if constexpr (std::is_same_v<T, int64_t>) return a.int64(i);
  else if constexpr (std::is_same_v<T, std::string>) return a.string(i);
  else return T::from_arg(a, i);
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

template <class F>
NativeFn native(F fn) {
  using Params = typename native_detail::params_of<decltype(&F::operator())>::type;
  constexpr std::size_t skip = native_detail::first_value<Params>();
  return [fn = std::move(fn)](const Args& a) -> Reply {
    return native_detail::read_and_call<Params, skip, skip>(fn, a);
  };
}

}  // namespace quarvel::script::engine
