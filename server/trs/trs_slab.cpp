/*
 * Gets slab memory from malloc or, from kHugeBytes up, in whole huge pages, and replaces a
 * writer's slab once a chunk no longer fits.
 */
#include "trs/trs_slab.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/huge_pages.h"

namespace quarvel {

TrsSlab* TrsSlab::create(size_t bytes) {
  size_t want = bytes + sizeof(TrsSlab) + 8;
  bool huge = want >= kHugeBytes;
  void* mem = nullptr;
  size_t cap = want;
  if (huge) {
    cap = (want + kHugeBytes - 1) / kHugeBytes * kHugeBytes;
    mem = allocate_huge_pages(cap);
  } else {
    mem = std::malloc(cap);
  }
  if (!mem) throw std::bad_alloc();
  return new (mem) TrsSlab(cap);
}

void TrsSlab::destroy() {
  this->~TrsSlab();
  std::free(this);
}

std::pair<void*, TrsSlab*> TrsSlabArena::allocate(size_t bytes) {
  if (slab_) {
    if (void* p = slab_->allocate(bytes)) return {p, slab_};
    // Drops just the arena's own reference; chunks in the old slab hold theirs and keep it alive.
    slab_->release();
    slab_ = nullptr;
  }
  size_t size = std::max(next_size_, bytes);
  // Sizes run 4096, 16384, 65536 and so on, capped at kHugeBytes.
  next_size_ = std::min(next_size_ * 4, TrsSlab::kHugeBytes);
  slab_ = TrsSlab::create(size);
  return {slab_->allocate(bytes), slab_};
}

}  // namespace quarvel
