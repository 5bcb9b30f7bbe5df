// Parameter types for the API's natives beyond the binder's own: optional
// arguments, truth values and values taken as they are. Each reads one
// argument as `engine::native` asks (none: the conversion threw).
#pragma once

#include <optional>
#include <utility>

#include "script/engine/native_args.h"

namespace quarvel::script {

// An argument that may be left out: absent or undefined is none, anything
// else is read as T.
template <class T>
struct Omittable {
  std::optional<T> value;
  static std::optional<Omittable> from_arg(const engine::Args& a, int i) {
    if (i >= a.count() || a.value(i).is_undefined()) return Omittable{};
    auto v = engine::arg_as<T>(a, i);
    if (!v) return std::nullopt;
    return Omittable{std::move(*v)};
  }
};

// The same where null also stands for none.
template <class T>
struct Nullable {
  std::optional<T> value;
  static std::optional<Nullable> from_arg(const engine::Args& a, int i) {
    if (a.is_nullish(i)) return Nullable{};
    auto v = engine::arg_as<T>(a, i);
    if (!v) return std::nullopt;
    return Nullable{std::move(*v)};
  }
};

// A truth value by the language's conversion, which runs no script code;
// an absent argument is false.
struct Truth {
  bool value = false;
  static std::optional<Truth> from_arg(const engine::Args& a, int i) { return Truth{i < a.count() && a.boolean(i)}; }
};

// The argument itself, unconverted.
struct AnyValue {
  engine::Value value;
  static std::optional<AnyValue> from_arg(const engine::Args& a, int i) { return AnyValue{a.value(i)}; }
};

}  // namespace quarvel::script
