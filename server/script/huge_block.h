// Memory for the long lists of decoded output, in blocks of one huge page:
// a list of millions of records then costs one page fault per block.
#pragma once

#include <cstddef>

#include "core/huge_pages.h"

namespace quarvel::script {

inline constexpr size_t kHugeBlockBytes = kHugePageBytes;

// Throws std::bad_alloc when there is no memory.
void* allocate_huge_block();
void free_huge_block(void* block);

}  // namespace quarvel::script
