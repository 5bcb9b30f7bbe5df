// An append-only list in fixed chunks: appending never moves or copies what
// is stored, and memory is touched only as the list grows. For trivially
// copyable records that collectors gather by the million.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace quarvel::script {

template <class T, size_t kChunk = 65536>
class ChunkedList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ChunkedList() = default;
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;
  ~ChunkedList() { clear(); }

  void push_back(const T& v) {
    const size_t c = size_ / kChunk;
    if (c == chunks_.size()) chunks_.push_back(std::allocator<T>().allocate(kChunk));
    std::construct_at(chunks_[c] + size_ % kChunk, v);
    ++size_;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  const T& back() const { return (*this)[size_ - 1]; }

  void clear() {
    for (T* c : chunks_) std::allocator<T>().deallocate(c, kChunk);
    chunks_.clear();
    chunks_.shrink_to_fit();
    size_ = 0;
  }

 private:
  std::vector<T*> chunks_;
  size_t size_ = 0;
};

}  // namespace quarvel::script
