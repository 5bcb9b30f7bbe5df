// Decoded items kept sorted by start sample (equal starts in arrival order)
// in blocks, so an item that arrives out of order costs a search and a
// shift inside one block, never a move of the whole list. Positions are
// found through block offsets that are brought up to date lazily, on the
// first look-up after an insertion in the middle. Not thread-safe: the
// collector guards it.
//
// An item is held as a 32-byte record; its one text lives in an append-only
// text store beside the records. Items with several texts or with points
// keep those in a record of their own. A decoder's usual item therefore
// costs no allocation of its own and a few dozen bytes.
//
// What the list holds is charged to its account (output_account.h) before it
// is allocated; an insert the budget refuses throws std::bad_alloc and leaves
// the list whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/block_pool.h"
#include "script/decoded_records.h"

namespace quarvel::script {

class ItemList {
 public:
  // Texts and points of an item beyond a single text.
  struct Extra {
    std::vector<std::string> content;
    std::vector<ItemPoint> points;
  };

  // One stored item, as readers see it.
  struct Record {
    int64_t start = 0;
    int64_t end = 0;
    // The text (text_len bytes; none when null), or the item's Extra when
    // `extra` is set.
    const void* data = nullptr;
    uint32_t text_len = 0;
    uint16_t channel = 0;
    uint8_t emphasis = 0;
    uint8_t extra = 0;

    // The first text, empty without one.
    std::string_view text() const {
      if (extra) {
        const auto* e = static_cast<const Extra*>(data);
        return e->content.empty() ? std::string_view() : std::string_view(e->content.front());
      }
      return data ? std::string_view(static_cast<const char*>(data), text_len) : std::string_view();
    }
    // A full copy.
    DecItem item() const;
  };

  static_assert(sizeof(Record) == 32);

  // Where an item lives: block and place in it.
  struct Cursor {
    size_t block = 0;
    size_t slot = 0;
  };

  ItemList() : pool_(kBlock * sizeof(Record), account_) {}
  explicit ItemList(engine::MemoryBudget& budget) : account_(budget), pool_(kBlock * sizeof(Record), account_) {}
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  void insert(DecItem&& item);
  void insert(const DecItem& item);  // copies only what it keeps
  void clear();
  size_t size() const { return size_; }
  // The bytes charged to the budget.
  size_t bytes() const { return account_.used(); }
  bool empty() const { return size_ == 0; }
  const Record& back() const { return blocks_.back().back(); }

  // The number of items whose start is less than `start`.
  size_t count_before(int64_t start) const;
  // The item at a position (below size()).
  const Record& at(size_t index) const { return get(cursor_at(index)); }

  Cursor cursor_at(size_t index) const;
  const Record& get(Cursor c) const { return blocks_[c.block][c.slot]; }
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
  template <class Item>
  Record record_of(Item&& item);
  void insert_record(Record r);
  const char* keep_text(std::string_view s);

  using Block = std::vector<Record, PoolAllocator<Record>>;
  OutputAccount account_;  // first: everything below gives back to it
  BlockPool pool_;  // before the blocks: they go first
  std::vector<Block> blocks_;
  size_t size_ = 0;
  // offsets_[b]: items before block b; valid below stale_from_.
  mutable std::vector<size_t> offsets_;
  mutable size_t stale_from_ = 0;

  // Append-only text pages; a text never moves once stored.
  static constexpr size_t kTextPage = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> text_pages_;
  size_t text_used_ = kTextPage;  // in the last page
  std::vector<std::unique_ptr<Extra>> extras_;
};

}  // namespace quarvel::script
