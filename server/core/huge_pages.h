// Memory in whole 2 MiB pages that the kernel is asked to back with huge
// pages, so that a large store or list costs one page fault per 2 MiB
// instead of one per 4 KiB. The hint may be refused; nothing depends on it.
#pragma once

#include <cstddef>

namespace quarvel {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// `bytes` is a multiple of kHugePageBytes; null when there is no memory.
// Freed with std::free.
void* allocate_huge_pages(size_t bytes);

}  // namespace quarvel
