// A list that only grows, whose elements never move: a reader that learnt
// the size from a publish reads elements below it while the one writer
// appends further ones.
#pragma once

#include <bit>
#include <cstddef>
#include <new>
#include <utility>

namespace quarvel {

template <class T>
class AppendOnlyList {
 public:
  AppendOnlyList() = default;
  AppendOnlyList(const AppendOnlyList&) = delete;
  AppendOnlyList& operator=(const AppendOnlyList&) = delete;
  ~AppendOnlyList() {
    for (size_t i = 0; i < size_; ++i) at(i).~T();
    for (int b = 0; b < kBlocks; ++b)
      if (blocks_[b]) ::operator delete(blocks_[b], std::align_val_t{alignof(T)});
  }

  // Writer side only.
  template <class... Args>
  void emplace_back(Args&&... args) {
    auto [b, off] = locate(size_);
    if (!blocks_[b])
      blocks_[b] = static_cast<T*>(::operator new(sizeof(T) * block_capacity(b), std::align_val_t{alignof(T)}));
    new (&blocks_[b][off]) T{std::forward<Args>(args)...};
    ++size_;
  }
  size_t size() const { return size_; }  // writer side only

  const T& operator[](size_t i) const {
    auto [b, off] = locate(i);
    return blocks_[b][off];
  }

 private:
  static constexpr unsigned kFirstBits = 4;  // the first block holds 16 elements, each next one twice as many
  static constexpr int kBlocks = 60;

  static size_t block_capacity(int b) { return size_t{1} << (b + kFirstBits); }
  static std::pair<int, size_t> locate(size_t i) {
    size_t v = i + (size_t{1} << kFirstBits);
    int b = static_cast<int>(std::bit_width(v)) - 1 - static_cast<int>(kFirstBits);
    return {b, v - (size_t{1} << (b + kFirstBits))};
  }
  T& at(size_t i) {
    auto [b, off] = locate(i);
    return blocks_[b][off];
  }

  T* blocks_[kBlocks] = {};
  size_t size_ = 0;
};

}  // namespace quarvel
