// Memory for sealed chunks. A writer carves its chunks out of slabs that grow
// up to 2 MiB (asked for as huge pages), so sealing a chunk costs no malloc
// and a long capture touches few pages. A slab is freed with its last chunk.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/huge_pages.h"

namespace quarvel {

class TrsSlab {
 public:
  static constexpr size_t kHugeBytes = kHugePageBytes;

  // A slab with room for at least `bytes` after its own header; one reference.
  static TrsSlab* create(size_t bytes);

  // Bump allocation (8-byte aligned); nullptr when it does not fit.
  void* allocate(size_t bytes) {
    size_t at = (used_ + 7) & ~size_t{7};
    if (at + bytes > capacity_) return nullptr;
    used_ = at + bytes;
    return reinterpret_cast<uint8_t*>(this) + at;
  }
  size_t capacity() const { return capacity_; }

  void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }

 private:
  explicit TrsSlab(size_t capacity) : capacity_(capacity) {}
  void destroy();

  std::atomic<uint32_t> refs_{1};
  size_t capacity_;
  size_t used_ = sizeof(TrsSlab);
};

// Hands out chunk memory to one writer, growing its slabs as the store grows.
class TrsSlabArena {
 public:
  TrsSlabArena() = default;
  TrsSlabArena(TrsSlabArena&& o) noexcept : slab_(o.slab_), next_size_(o.next_size_) { o.slab_ = nullptr; }
  TrsSlabArena& operator=(TrsSlabArena&& o) noexcept {
    if (this != &o) {
      if (slab_) slab_->release();
      slab_ = o.slab_;
      next_size_ = o.next_size_;
      o.slab_ = nullptr;
    }
    return *this;
  }
  ~TrsSlabArena() {
    if (slab_) slab_->release();
  }

  // Memory for `bytes` and the slab that holds it (the caller takes a reference).
  std::pair<void*, TrsSlab*> allocate(size_t bytes);

 private:
  TrsSlab* slab_ = nullptr;
  size_t next_size_ = 4096;
};

}  // namespace quarvel
