// A value behind its own mutex: one lock per part, held only inside `with`.
#pragma once

#include <mutex>
#include <utility>

namespace quarvel {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T v) : v_(std::move(v)) {}

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard g(m_);
    return std::forward<F>(f)(v_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard g(m_);
    return std::forward<F>(f)(v_);
  }
  T copy() const {
    std::lock_guard g(m_);
    return v_;
  }
  void set(T v) {
    std::lock_guard g(m_);
    v_ = std::move(v);
  }
  // For callers that must hold the lock across several steps.
  std::mutex& mutex() const { return m_; }
  T& unsafe_value() { return v_; }

 private:
  mutable std::mutex m_;
  T v_{};
};

}  // namespace quarvel
