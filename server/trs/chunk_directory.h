// The append-only list of a store's chunks. Slots never move once written, so
// a snapshot shares the directory and sees the first `count` slots; publishing
// costs the same at any size and copies nothing.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <memory>
#include <new>

#include "trs/trs_chunk.h"

namespace quarvel {

class ChunkDirectory : public std::enable_shared_from_this<ChunkDirectory> {
 public:
  struct Slot {
    TrsChunkIndex index;
    TrsChunkRef chunk;
  };

  ChunkDirectory() = default;
  ChunkDirectory(const ChunkDirectory&) = delete;
  ChunkDirectory& operator=(const ChunkDirectory&) = delete;
  ~ChunkDirectory() {
    for (size_t i = 0; i < size_; ++i) slot(i).~Slot();
    for (int b = 0; b < kBlocks; ++b)
      if (blocks_[b]) ::operator delete(blocks_[b], std::align_val_t{alignof(Slot)});
  }

  // Writer side only. Readers see the slot once a publish covers it.
  void append(TrsChunkRef chunk, const TrsChunkIndex& index) {
    auto [b, off] = locate(size_);
    if (!blocks_[b])
      blocks_[b] = static_cast<Slot*>(
          ::operator new(sizeof(Slot) * block_capacity(b), std::align_val_t{alignof(Slot)}));
    new (&blocks_[b][off]) Slot{index, std::move(chunk)};
    ++size_;
  }
  size_t size() const { return size_; }  // writer side only

  const Slot& slot(size_t i) const {
    auto [b, off] = locate(i);
    return blocks_[b][off];
  }

 private:
  static constexpr unsigned kFirstBits = 4;  // the first block holds 16 slots, each next one twice as many
  static constexpr int kBlocks = 60;

  static size_t block_capacity(int b) { return size_t{1} << (b + kFirstBits); }
  static std::pair<int, size_t> locate(size_t i) {
    size_t v = i + (size_t{1} << kFirstBits);
    int b = static_cast<int>(std::bit_width(v)) - 1 - static_cast<int>(kFirstBits);
    return {b, v - (size_t{1} << (b + kFirstBits))};
  }
  Slot& slot(size_t i) {
    auto [b, off] = locate(i);
    return blocks_[b][off];
  }

  Slot* blocks_[kBlocks] = {};
  size_t size_ = 0;
};

}  // namespace quarvel
