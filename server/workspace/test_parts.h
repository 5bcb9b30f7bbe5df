// Test helpers: change or read a workspace service's whole value in one go,
// the way a test sets up a part before any worker runs.
#pragma once

#include <type_traits>
#include <utility>

#include "workspace/scripts_service.h"

namespace quarvel::testing_parts {

template <class Service, class F>
decltype(auto) edit(Service& s, F&& f) {
  auto v = s.copy();
  if constexpr (std::is_void_v<std::invoke_result_t<F, decltype(v)&>>) {
    std::forward<F>(f)(v);
    s.set(std::move(v));
  } else {
    auto r = std::forward<F>(f)(v);
    s.set(std::move(v));
    return r;
  }
}

// Reads a copy; a worker may be changing the part meanwhile.
template <class Service, class F>
decltype(auto) peek(const Service& s, F&& f) {
  auto v = s.copy();
  return std::forward<F>(f)(v);
}

template <class F>
void edit_decoders(ScriptsService& s, F&& f) {
  auto d = s.decoders();
  std::forward<F>(f)(d);
  s.set_decoders(std::move(d));
}

template <class F>
void peek_decoders(const ScriptsService& s, F&& f) {
  auto d = s.decoders();
  std::forward<F>(f)(d);
}

}  // namespace quarvel::testing_parts
