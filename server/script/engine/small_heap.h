// The engine's memory for one frame. Small blocks come from size-class free
// lists on slabs of the heap, with their size in a header: no lock and no
// size lookup a block, where the engine's default asks malloc for both.
// Larger blocks, and small ones once the slabs hold their cap, come from
// malloc. Blocks are counted against the frame's memory limit as the
// default counts them, and against the server's budget for all runs
// (memory_budget.h) in steps; the slabs go with the heap.
#pragma once

#include <cstddef>
#include <vector>

struct JSMallocFunctions;

namespace quarvel::script::engine {

class MemoryBudget;

class SmallHeap {
 public:
  SmallHeap();
  explicit SmallHeap(MemoryBudget& budget) : budget_(&budget) {}
  SmallHeap(const SmallHeap&) = delete;
  SmallHeap& operator=(const SmallHeap&) = delete;
  ~SmallHeap();

  // The engine's allocator calls, with this heap as their opaque value.
  static const JSMallocFunctions* functions();

  static constexpr size_t kStep = 16;
  static constexpr size_t kClasses = 16;  // blocks of up to 256 bytes
  static constexpr size_t kSlabBytes = 64 * 1024;
  static constexpr size_t kMaxSlabBytes = 16 * 1024 * 1024;

  // A block of class `cls` (1..kClasses); null when the slabs are at their cap.
  void* take(size_t cls);
  void give(void* block, size_t cls);

  // Makes sure the budget covers `total` bytes of the frame; false when it
  // cannot.
  bool cover(size_t total);
  // Gives back what the budget holds beyond `total` and a step to spare.
  void trim(size_t total);

 private:
  void* free_[kClasses + 1] = {};
  std::vector<void*> slabs_;
  char* bump_ = nullptr;
  char* bump_end_ = nullptr;
  MemoryBudget* budget_;
  size_t reserved_ = 0;  // taken from the budget
};

}  // namespace quarvel::script::engine
