// What one list of decoded output holds, counted against the server's budget
// for script runs (engine/memory_budget.h) in steps, so that decoded output
// takes from the same budget as the runs' heaps. The list charges before it
// allocates: a charge the budget cannot take throws std::bad_alloc with
// nothing counted, which ends the adding run with the engine's out-of-memory
// error. One owner, no lock: the list's lock guards it.
#pragma once

#include <cstddef>

#include "script/engine/memory_budget.h"

namespace quarvel::script {

class OutputAccount {
 public:
  OutputAccount() : budget_(&engine::MemoryBudget::server()) {}
  explicit OutputAccount(engine::MemoryBudget& budget) : budget_(&budget) {}
  OutputAccount(const OutputAccount&) = delete;
  OutputAccount& operator=(const OutputAccount&) = delete;
  ~OutputAccount() { reset(); }

  // Throws std::bad_alloc when the budget cannot take `bytes` more.
  void charge(size_t bytes);
  void refund(size_t bytes);
  // Gives everything back: the list freed what it held.
  void reset();
  size_t used() const { return used_; }

 private:
  engine::MemoryBudget* budget_;
  size_t used_ = 0;
  size_t reserved_ = 0;  // taken from the budget: used_ rounded up, and a step to spare
};

}  // namespace quarvel::script
