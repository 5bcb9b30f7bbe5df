// A small std::expected-like result: a value or a typed error. Errors are
// values; nothing here throws across a component boundary.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace quarvel {

// Marks a value as an error, so that Result can tell failure from success even when T and E are
// the same type.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

// Decay makes the Err own its error: an lvalue is copied, and a string literal becomes a const
// char*, from which a Result with a std::string error can be built.
template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // The alternative is chosen by index, since choosing by type would be ambiguous when T equals E.
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class U>
    requires(std::is_constructible_v<E, U>)
  Result(Err<U> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // With NDEBUG the assert is gone, and std::get throws std::bad_variant_access if an error is
  // held.
  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { assert(!has_value()); return std::get<1>(v_); }
  E& error() { assert(!has_value()); return std::get<1>(v_); }

  template <class U>
  T value_or(U&& fallback) const& {
    // Copies the held value, so T must be copyable; the fallback argument is evaluated even when
    // it goes unused.
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // A default-constructed result means success.
  Result() = default;
  template <class U>
    requires(std::is_constructible_v<E, U>)
  Result(Err<U> e) : failed_(true), e_(std::move(e.error)) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const E& error() const { assert(failed_); return e_; }

 private:
  bool failed_ = false;
  // Exists on success as well, so E must be default-constructible here, unlike in the general
  // template.
  E e_{};
};

}  // namespace quarvel
