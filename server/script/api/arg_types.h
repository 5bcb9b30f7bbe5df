// Optional arguments of the API's natives that undefined (or null) leaves
// out as well: the binder's std::optional<T> reads undefined by T's
// conversion, which for a text is "undefined" and for a number NaN.
#pragma once

#include <optional>
#include <utility>

#include "script/engine/native_args.h"

namespace quarvel::script {

// None when the argument is undefined (or, with `null_too`, null), else T's
// conversion.
template <class T, bool null_too>
struct Defined {
  std::optional<T> value;
  static std::optional<Defined> from_arg(const engine::Args& a, int i) {
    if (null_too ? a.is_nullish(i) : a.value(i).is_undefined()) return Defined{};
    auto v = engine::arg_as<T>(a, i);
    if (!v) return std::nullopt;
    return Defined{std::move(*v)};
  }
};

// A trailing argument left out, undefined or (Nullable) null is none.
template <class T>
using Omittable = std::optional<Defined<T, false>>;
template <class T>
using Nullable = std::optional<Defined<T, true>>;

// The value of such an argument: none when it was left out.
template <class T, bool null_too>
std::optional<T> given(std::optional<Defined<T, null_too>> o) {
  return o ? std::move(o->value) : std::nullopt;
}

}  // namespace quarvel::script
