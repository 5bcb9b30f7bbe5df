// Decoded items kept sorted by start sample (equal starts in arrival order)
// in blocks, so an item that arrives out of order costs a search and a
// shift inside one block, never a move of the whole list. Positions are
// found through block offsets that are brought up to date lazily, on the
// first look-up after an insertion in the middle. Not thread-safe: the
// collector guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "script/decoded_records.h"

namespace quarvel::script {

class ItemList {
 public:
  // Where an item lives: block and place in it.
  struct Cursor {
    size_t block = 0;
    size_t slot = 0;
  };

  void insert(DecItem item);
  void clear();
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const DecItem& back() const { return blocks_.back().back(); }

  // The number of items whose start is less than `start`.
  size_t count_before(int64_t start) const;
  // The item at a position (below size()).
  const DecItem& at(size_t index) const { return get(cursor_at(index)); }

  Cursor cursor_at(size_t index) const;
  const DecItem& get(Cursor c) const { return blocks_[c.block][c.slot]; }
  bool valid(Cursor c) const { return c.block < blocks_.size(); }
  void advance(Cursor& c) const {
    if (++c.slot >= blocks_[c.block].size()) {
      ++c.block;
      c.slot = 0;
    }
  }

  static constexpr size_t kBlock = 1024;  // a full block splits at twice this

 private:
  void refresh_offsets() const;

  std::vector<std::vector<DecItem>> blocks_;
  size_t size_ = 0;
  // offsets_[b]: items before block b; valid below stale_from_.
  mutable std::vector<size_t> offsets_;
  mutable size_t stale_from_ = 0;
};

}  // namespace quarvel::script
