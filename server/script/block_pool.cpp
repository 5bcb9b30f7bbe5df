#include "script/block_pool.h"

#include <new>

#include "script/huge_block.h"

namespace quarvel::script {

void* BlockPool::take() {
  if (!free_.empty()) {
    void* b = free_.back();
    free_.pop_back();
    return b;
  }
  // Room to keep every block handed out, so that giving one back never
  // allocates.
  if (free_.capacity() < issued_ + 1) free_.reserve(2 * (issued_ + 1));
  // A short list stays in plain memory; a long one moves to huge blocks.
  if (plain_.size() < kPlain || bytes_ > kHugeBlockBytes) {
    plain_.reserve(plain_.size() + 1);
    account_->charge(bytes_);
    try {
      plain_.push_back(::operator new(bytes_));
    } catch (...) {
      account_->refund(bytes_);
      throw;
    }
    ++issued_;
    return plain_.back();
  }
  if (huge_.empty() || carved_ + bytes_ > kHugeBlockBytes) {
    huge_.reserve(huge_.size() + 1);
    account_->charge(kHugeBlockBytes);
    try {
      huge_.push_back(allocate_huge_block());
    } catch (...) {
      account_->refund(kHugeBlockBytes);
      throw;
    }
    carved_ = 0;
  }
  ++issued_;
  void* b = static_cast<char*>(huge_.back()) + carved_;
  carved_ += bytes_;
  return b;
}

void BlockPool::release() {
  const size_t held = plain_.size() * bytes_ + huge_.size() * kHugeBlockBytes;
  for (void* p : plain_) ::operator delete(p);
  for (void* h : huge_) free_huge_block(h);
  plain_.clear();
  huge_.clear();
  free_.clear();
  plain_.shrink_to_fit();
  huge_.shrink_to_fit();
  free_.shrink_to_fit();
  carved_ = 0;
  issued_ = 0;
  account_->refund(held);
}

}  // namespace quarvel::script
