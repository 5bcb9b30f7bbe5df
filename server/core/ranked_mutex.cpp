/*
 * Debug builds list the locks each thread holds and compare ranks before blocking, so a wrong
 * order aborts even when no other thread contends. With NDEBUG the calls go straight to the
 * std::mutex.
 */
#include "core/ranked_mutex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quarvel {

#ifndef NDEBUG
namespace {

thread_local std::vector<const RankedMutex*> held;

void check_order(const RankedMutex& taken) {
  for (const RankedMutex* h : held) {
    // Equal ranks fall through to the abort, which also catches a thread locking the same mutex
    // twice.
    if (h->rank() < taken.rank()) continue;
    std::fprintf(stderr, "lock order violated: \"%s\" (rank %u) taken while \"%s\" (rank %u) is held\n", taken.name(),
                 static_cast<unsigned>(taken.rank()), h->name(), static_cast<unsigned>(h->rank()));
    std::fflush(stderr);
    std::abort();
  }
}

void forget(const RankedMutex& m) {
  auto it = std::find(held.rbegin(), held.rend(), &m);
  // Locks may be released in any order; next(it).base() is the forward iterator to the element
  // found.
  if (it != held.rend()) held.erase(std::next(it).base());
}

}  // namespace

void RankedMutex::lock() {
  check_order(*this);
  m_.lock();
  held.push_back(this);
}

bool RankedMutex::try_lock() {
  check_order(*this);
  if (!m_.try_lock()) return false;
  held.push_back(this);
  return true;
}

void RankedMutex::unlock() {
  forget(*this);
  m_.unlock();
}
#else
void RankedMutex::lock() { m_.lock(); }
bool RankedMutex::try_lock() { return m_.try_lock(); }
void RankedMutex::unlock() { m_.unlock(); }
#endif

}  // namespace quarvel
