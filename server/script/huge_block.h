// Memory for the long lists of decoded output, in blocks of 2 MiB that the
// kernel is asked to back with huge pages: a list of millions of records
// then costs one page fault per block instead of one per 4 KiB page. The
// hint may be refused; nothing depends on it.
#pragma once

#include <cstddef>

namespace quarvel::script {

inline constexpr size_t kHugeBlockBytes = size_t{2} << 20;

// Throws std::bad_alloc when there is no memory.
void* allocate_huge_block();
void free_huge_block(void* block);

}  // namespace quarvel::script
