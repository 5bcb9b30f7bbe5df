/*
 * Keeps one process-wide count of bytes in an atomic: take() raises it while the sum stays within
 * the limit, and give() lowers it by the amount the caller names.
 */
#include "script/engine/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "script/engine/engine.h"

namespace quarvel::script::engine {
namespace {

size_t default_limit() {
  if (const char* v = std::getenv("QUARVEL_SCRIPTS_MEMORY_MB")) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    // The upper bound keeps the shift to bytes in range: 64 becomes 67108864, and text such as
    // "64x" falls through to the machine's size.
    if (end != v && *end == '\0' && n > 0 && n < (1ull << 30)) return static_cast<size_t>(n) << 20;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  const size_t half = pages > 0 && page > 0 ? static_cast<size_t>(pages) / 2 * static_cast<size_t>(page) : 0;
  return std::max(half, script_memory_limit());
}

}  // namespace

MemoryBudget& MemoryBudget::server() {
  static MemoryBudget budget(default_limit());
  return budget;
}

bool MemoryBudget::take(size_t bytes) {
  size_t now = used_.load(std::memory_order_relaxed);
  do {
    // Subtracting from the limit avoids overflow in now + bytes: with limit 100 and 90 used, 20
    // fails as 90 > 80.
    if (bytes > limit() || now > limit() - bytes) return false;
  } while (!used_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
  return true;
}

void MemoryBudget::give(size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace quarvel::script::engine
