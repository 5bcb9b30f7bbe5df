// An append-only list in chunks: appending never moves or copies what is
// stored, and memory is touched only as the list grows. For trivially
// copyable records that collectors gather by the million. The first chunk
// is small and plain; the others are huge blocks (huge_block.h). Chunks are
// charged to the list's account (output_account.h) before they are
// allocated: a push the budget refuses throws std::bad_alloc and adds nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "script/huge_block.h"
#include "script/output_account.h"

namespace quarvel::script {

template <class T>
class ChunkedList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  static constexpr size_t kFirst = 4096;                    // records in the first chunk
  static constexpr size_t kChunk = kHugeBlockBytes / sizeof(T);  // in every later one

  ChunkedList() = default;
  explicit ChunkedList(engine::MemoryBudget& budget) : account_(budget) {}
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;
  ~ChunkedList() { clear(); }

  void push_back(const T& v) {
    if (size_ < kFirst) {
      if (chunks_.empty()) add_chunk(kFirst * sizeof(T), [] { return std::allocator<T>().allocate(kFirst); });
      std::construct_at(chunks_[0] + size_, v);
    } else {
      const size_t i = size_ - kFirst;
      const size_t c = 1 + i / kChunk;
      if (c == chunks_.size())
        add_chunk(kHugeBlockBytes, [] { return static_cast<T*>(allocate_huge_block()); });
      std::construct_at(chunks_[c] + i % kChunk, v);
    }
    ++size_;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const {
    if (i < kFirst) return chunks_[0][i];
    i -= kFirst;
    return chunks_[1 + i / kChunk][i % kChunk];
  }
  const T& back() const { return (*this)[size_ - 1]; }

  void clear() {
    for (size_t c = 0; c < chunks_.size(); ++c) {
      if (c == 0) std::allocator<T>().deallocate(chunks_[0], kFirst);
      else free_huge_block(chunks_[c]);
    }
    chunks_.clear();
    chunks_.shrink_to_fit();
    size_ = 0;
    account_.reset();
  }
  // The bytes charged to the budget.
  size_t bytes() const { return account_.used(); }

 private:
  template <class Allocate>
  void add_chunk(size_t bytes, Allocate allocate) {
    chunks_.reserve(chunks_.size() + 1);
    account_.charge(bytes);
    try {
      chunks_.push_back(allocate());
    } catch (...) {
      account_.refund(bytes);
      throw;
    }
  }

  OutputAccount account_;
  std::vector<T*> chunks_;
  size_t size_ = 0;
};

}  // namespace quarvel::script
