/*
 * Allocates memory aligned to 2 MiB and ignores a refused huge-page hint.
 */
#include "core/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>

namespace quarvel {

void* allocate_huge_pages(size_t bytes) {
  void* p = std::aligned_alloc(kHugePageBytes, bytes);
  if (p) madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

}  // namespace quarvel
