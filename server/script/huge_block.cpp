/*
 * Turns a null from the huge-page allocator into std::bad_alloc, so callers never check.
 */
#include "script/huge_block.h"

#include <cstdlib>
#include <new>

#include "core/huge_pages.h"

namespace quarvel::script {

void* allocate_huge_block() {
  void* p = allocate_huge_pages(kHugeBlockBytes);
  if (!p) throw std::bad_alloc();
  return p;
}

// Null is a no-op here, as std::free ignores it.
void free_huge_block(void* block) { std::free(block); }

}  // namespace quarvel::script
