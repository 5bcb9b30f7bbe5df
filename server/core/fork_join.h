// Tells ThreadSanitizer about the fork and join of a parallel loop run by a
// library it cannot see into (oneTBB is not built with it): the loop's body
// sees what the caller wrote before the loop, and the caller sees what the
// body wrote once the loop returns. Costs nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define QUARVEL_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUARVEL_UNDER_TSAN 1
#endif
#endif

#ifdef QUARVEL_UNDER_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace quarvel {

class ForkJoin {
 public:
  // Made by the caller just before the loop starts.
  ForkJoin() { release(); }
  // Made by the caller once the loop has returned.
  ~ForkJoin() { acquire(); }
  ForkJoin(const ForkJoin&) = delete;
  ForkJoin& operator=(const ForkJoin&) = delete;

  // Wraps one piece of the loop's work, on whichever thread runs it.
  template <class F>
  void run(F&& f) {
    acquire();
    f();
    release();
  }

 private:
#ifdef QUARVEL_UNDER_TSAN
  void acquire() { __tsan_acquire(&mark_); }
  void release() { __tsan_release(&mark_); }
  char mark_ = 0;
#else
  void acquire() {}
  void release() {}
#endif
};

}  // namespace quarvel
