// A process-wide slot for the implementation of a subsystem's interface,
// filled at start-up by the subsystem that provides it. Empty while that
// subsystem is not part of the program; callers then answer honestly that it
// is missing instead of pretending.
#pragma once

#include <memory>
#include <mutex>

namespace quarvel {

template <class I>
class ServiceSlot {
 public:
  static std::shared_ptr<I> get() {
    std::lock_guard g(lock());
    return ptr();
  }
  static void install(std::shared_ptr<I> impl) {
    std::lock_guard g(lock());
    ptr() = std::move(impl);
  }

 private:
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::shared_ptr<I>& ptr() {
    static std::shared_ptr<I> p;
    return p;
  }
};

}  // namespace quarvel
