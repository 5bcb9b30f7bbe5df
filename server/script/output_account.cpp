/*
 * Counts bytes against a shared budget in whole steps, keeping used_ at or below reserved_ so that
 * their difference cannot wrap.
 */
#include "script/output_account.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace quarvel::script {

namespace {
constexpr size_t kStep = engine::MemoryBudget::kStep;
}  // namespace

void OutputAccount::charge(size_t bytes) {
  if (bytes > reserved_ - used_) {
    const size_t short_by = bytes - (reserved_ - used_);
    if (short_by > SIZE_MAX - kStep) throw std::bad_alloc();
    const size_t want = (short_by + kStep - 1) / kStep * kStep;
    if (!budget_->take(want)) throw std::bad_alloc();
    reserved_ += want;
  }
  used_ += bytes;
}

void OutputAccount::refund(size_t bytes) {
  used_ -= std::min(bytes, used_);
  if (reserved_ <= used_ + 2 * kStep) return;
  // With used_ at 0 and three steps reserved, one step is kept and two go back; the slack spares
  // the budget a call per small refund.
  const size_t keep = (used_ + kStep - 1) / kStep * kStep + kStep;
  budget_->give(reserved_ - keep);
  reserved_ = keep;
}

void OutputAccount::reset() {
  budget_->give(reserved_);
  reserved_ = 0;
  used_ = 0;
}

}  // namespace quarvel::script
