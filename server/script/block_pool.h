// Storage for the fixed-size blocks of a long list: the first few are plain
// allocations, the rest are carved from huge blocks (huge_block.h); a freed
// block is kept for the next. One owner, no lock: the owner's lock guards it.
// PoolAllocator hands a container's allocations of exactly one block to the
// pool and any other size to the heap. What the pool and the heap hold for
// it is charged to the pool's account (output_account.h) before it is
// allocated: a charge refused throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "script/output_account.h"

namespace quarvel::script {

class BlockPool {
 public:
  BlockPool(size_t block_bytes, OutputAccount& account) : bytes_(block_bytes), account_(&account) {}
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool() { release(); }

  size_t block_bytes() const { return bytes_; }
  OutputAccount& account() const { return *account_; }
  void* take();
  void give(void* block) { free_.push_back(block); }
  // Frees every block: none may be in use.
  void release();

 private:
  static constexpr size_t kPlain = 4;
  size_t bytes_;
  OutputAccount* account_;
  std::vector<void*> plain_, huge_, free_;
  size_t carved_ = 0;  // bytes used of the last huge block
  size_t issued_ = 0;
};

template <class T>
struct PoolAllocator {
  using value_type = T;
  BlockPool* pool = nullptr;

  explicit PoolAllocator(BlockPool* p) : pool(p) {}
  template <class U>
  PoolAllocator(const PoolAllocator<U>& o) : pool(o.pool) {}

  T* allocate(size_t n) {
    if (n * sizeof(T) == pool->block_bytes()) return static_cast<T*>(pool->take());
    pool->account().charge(n * sizeof(T));
    try {
      return std::allocator<T>().allocate(n);
    } catch (...) {
      pool->account().refund(n * sizeof(T));
      throw;
    }
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) == pool->block_bytes()) {
      pool->give(p);
    } else {
      std::allocator<T>().deallocate(p, n);
      pool->account().refund(n * sizeof(T));
    }
  }
  template <class U>
  bool operator==(const PoolAllocator<U>& o) const { return pool == o.pool; }
};

}  // namespace quarvel::script
