/*
 * Serves the engine's allocation calls from slabs cut into 16-byte size classes, with malloc
 * behind them. An allocation first passes the frame's limit, then has cover() reserve budget for
 * the new total, and only then takes a block. The class in the block's header tells free and
 * realloc where the block came from. Each free lowers the count and lets trim() return spare
 * budget.
 */
#include "script/engine/small_heap.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "script/engine/memory_budget.h"
#include "script/engine/quickjs_fast.h"

namespace quarvel::script::engine {

namespace {

// Each block starts with a header of one alignment unit: its class, 0 for
// a malloc block.
constexpr size_t kHeader = 16;
// What the engine's default counts a block beyond its usable size.
constexpr size_t kOverhead = 8;

size_t& class_of(void* p) { return *reinterpret_cast<size_t*>(static_cast<char*>(p) - kHeader); }
size_t class_of(const void* p) { return *reinterpret_cast<const size_t*>(static_cast<const char*>(p) - kHeader); }

size_t usable(const void* p) {
  const size_t cls = class_of(p);
  if (cls) return cls * SmallHeap::kStep;
  return malloc_usable_size(const_cast<char*>(static_cast<const char*>(p) - kHeader)) - kHeader;
}

void* large(size_t size) {
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* raw = static_cast<char*>(std::malloc(size + kHeader));
  if (!raw) return nullptr;
  *reinterpret_cast<size_t*>(raw) = 0;
  return raw + kHeader;
}

void* heap_malloc(JSMallocState* s, size_t size) {
  if (s->malloc_size + size > s->malloc_limit) return nullptr;
  auto* heap = static_cast<SmallHeap*>(s->opaque);
  if (size > SIZE_MAX / 2 || !heap->cover(s->malloc_size + size + kHeader + kOverhead)) return nullptr;
  // Rounds up to a class, with size 0 served as class 1: 33 bytes become class 3, which holds 48.
  const size_t cls = size == 0 ? 1 : (size + SmallHeap::kStep - 1) / SmallHeap::kStep;
  void* p = cls <= SmallHeap::kClasses ? heap->take(cls) : nullptr;
  if (!p) p = large(size);
  if (!p) return nullptr;
  s->malloc_count++;
  s->malloc_size += usable(p) + kOverhead;
  return p;
}

void heap_free(JSMallocState* s, void* p) {
  if (!p) return;
  s->malloc_count--;
  // The size is read from the block's header, so this must come before the block is released.
  s->malloc_size -= usable(p) + kOverhead;
  const size_t cls = class_of(p);
  auto* heap = static_cast<SmallHeap*>(s->opaque);
  if (cls) heap->give(p, cls);
  else std::free(static_cast<char*>(p) - kHeader);
  heap->trim(s->malloc_size);
}

void* heap_realloc(JSMallocState* s, void* p, size_t size) {
  if (!p) return size == 0 ? nullptr : heap_malloc(s, size);
  if (size == 0) {
    heap_free(s, p);
    return nullptr;
  }
  const size_t old = usable(p);
  if (s->malloc_size + size - old > s->malloc_limit) return nullptr;
  const size_t cls = class_of(p);
  // The size still rounds to the same class, so the block stays: a 48-byte block keeps sizes 33 to
  // 48.
  if (cls && size <= old && size > old - SmallHeap::kStep) return p;
  // A malloc block that stays above 256 bytes can be resized by realloc, which carries the zero
  // class in the header along.
  if (!cls && size > SmallHeap::kClasses * SmallHeap::kStep) {
    if (size > SIZE_MAX / 2) return nullptr;
    auto* heap = static_cast<SmallHeap*>(s->opaque);
    if (size > old && !heap->cover(s->malloc_size + size - old + kHeader)) return nullptr;
    auto* raw = static_cast<char*>(std::realloc(static_cast<char*>(p) - kHeader, size + kHeader));
    if (!raw) return nullptr;
    void* q = raw + kHeader;
    s->malloc_size = s->malloc_size - old + usable(q);
    heap->trim(s->malloc_size);
    return q;
  }
  void* q = heap_malloc(s, size);
  // The old block is untouched until the copy is done, so a failure leaves the caller's data
  // valid.
  if (!q) return nullptr;
  std::memcpy(q, p, old < size ? old : size);
  heap_free(s, p);
  return q;
}

size_t heap_usable_size(const void* p) { return p ? usable(p) : 0; }

const JSMallocFunctions kFunctions{heap_malloc, heap_free, heap_realloc, heap_usable_size};

}  // namespace

const JSMallocFunctions* SmallHeap::functions() { return &kFunctions; }

// Freed blocks come first. Their list link lies in the block's own bytes, not in the header, so
// the class written when the block was cut is still right.
void* SmallHeap::take(size_t cls) {
  if (void* p = free_[cls]) {
    free_[cls] = *static_cast<void**>(p);
    return p;
  }
  const size_t bytes = kHeader + cls * kStep;
  // A new slab replaces the current one, whose short tail stays unused until the heap goes.
  if (static_cast<size_t>(bump_end_ - bump_) < bytes) {
    if ((slabs_.size() + 1) * kSlabBytes > kMaxSlabBytes) return nullptr;
    auto* slab = static_cast<char*>(std::malloc(kSlabBytes));
    if (!slab) return nullptr;
    slabs_.push_back(slab);
    bump_ = slab;
    bump_end_ = slab + kSlabBytes;
  }
  char* block = bump_ + kHeader;
  bump_ += bytes;
  class_of(block) = cls;
  return block;
}

void SmallHeap::give(void* block, size_t cls) {
  *static_cast<void**>(block) = free_[cls];
  free_[cls] = block;
}

SmallHeap::SmallHeap() : budget_(&MemoryBudget::server()) {}

bool SmallHeap::cover(size_t total) {
  if (total <= reserved_) return true;
  const size_t step = MemoryBudget::kStep;
  // Rounds the shortfall up to whole steps: one byte over the reserve takes 1 MiB.
  const size_t want = (total - reserved_ + step - 1) / step * step;
  if (!budget_->take(want)) return false;
  reserved_ += want;
  return true;
}

void SmallHeap::trim(size_t total) {
  const size_t step = MemoryBudget::kStep;
  // The slack keeps a size that swings around a step from taking and giving each time. With 5 MiB
  // reserved and a total of 1.5 MiB, 3 MiB are kept and 2 returned.
  if (reserved_ <= total + 2 * step) return;
  const size_t keep = (total + step - 1) / step * step + step;
  budget_->give(reserved_ - keep);
  reserved_ = keep;
}

// Frees the slabs whole, with the blocks in them; blocks from malloc are not tracked here and have
// to come back through heap_free.
SmallHeap::~SmallHeap() {
  for (void* s : slabs_) std::free(s);
  budget_->give(reserved_);
}

}  // namespace quarvel::script::engine
