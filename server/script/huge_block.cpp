#include "script/huge_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace quarvel::script {

void* allocate_huge_block() {
  void* p = std::aligned_alloc(kHugeBlockBytes, kHugeBlockBytes);
  if (!p) throw std::bad_alloc();
  madvise(p, kHugeBlockBytes, MADV_HUGEPAGE);
  return p;
}

void free_huge_block(void* block) { std::free(block); }

}  // namespace quarvel::script
