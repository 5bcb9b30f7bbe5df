// Decoded items kept sorted by start sample (equal starts in arrival order)
// in blocks, so an item that arrives out of order costs a search and a
// shift inside one block, never a move of the whole list. Positions are
// found through block offsets that are brought up to date lazily, on the
// first look-up after an insertion in the middle. Not thread-safe: the
// collector guards it.
//
// A snapshot holds the list's blocks as they were: taking one seals every
// block, and the list then copies a sealed block before it changes it, so
// a snapshot is read without the collector's lock while items keep coming.
//
// What the list holds (blocks, texts, extras) is charged to the server's
// budget for script runs before it is allocated: an insert the budget
// refuses throws std::bad_alloc and adds nothing. The charge goes back with
// the arena, that is with the last snapshot that reads it.
//
// An item is held as a 32-byte record; its one text lives in an append-only
// text store beside the records. Items with several texts or with points
// keep those packed in one piece of the same store. An item therefore costs
// no allocation of its own, only its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/block_pool.h"
#include "script/decoded_records.h"
#include "script/engine/memory_budget.h"

namespace quarvel::script {

struct ItemArena;
struct ItemBlock;

// The reading side, shared by the list and its snapshots.
class ItemBlocks {
 public:
  // Texts and points of an item beyond a single text, packed in one piece of
  // the list's pages: this head, its points, the texts' lengths, their bytes.
  struct Extra {
    uint32_t contents = 0;
    uint32_t point_count = 0;

    const ItemPoint* points() const { return reinterpret_cast<const ItemPoint*>(this + 1); }
    const uint64_t* lengths() const { return reinterpret_cast<const uint64_t*>(points() + point_count); }
    const char* chars() const { return reinterpret_cast<const char*>(lengths() + contents); }
    static size_t bytes(size_t contents, size_t points, size_t chars) {
      return sizeof(Extra) + points * sizeof(ItemPoint) + contents * sizeof(uint64_t) + chars;
    }
  };
  static_assert(sizeof(Extra) % alignof(ItemPoint) == 0 && sizeof(ItemPoint) % alignof(uint64_t) == 0);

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
        return e->contents == 0 ? std::string_view() : std::string_view(e->chars(), e->lengths()[0]);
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

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  inline const Record& back() const;

  // The number of items whose start is less than `start`.
  size_t count_before(int64_t start) const;
  // The item at a position (below size()).
  const Record& at(size_t index) const { return get(cursor_at(index)); }

  Cursor cursor_at(size_t index) const;
  inline const Record& get(Cursor c) const;
  bool valid(Cursor c) const { return c.block < blocks_.size(); }
  inline void advance(Cursor& c) const;

 protected:
  void refresh_offsets() const;

  std::vector<std::shared_ptr<ItemBlock>> blocks_;
  size_t size_ = 0;
  // offsets_[b]: items before block b; valid below stale_from_.
  mutable std::vector<size_t> offsets_;
  mutable size_t stale_from_ = 0;
};

// Up to kCapacity records in start order, 64 KiB with its head.
struct ItemBlock {
  static constexpr size_t kCapacity = 2047;
  uint64_t generation = 0;  // of the list when it was made
  uint32_t size = 0;
  // Raw storage: a block's records are written as they come, never built up front.
  alignas(ItemBlocks::Record) unsigned char storage[kCapacity * sizeof(ItemBlocks::Record)];

  ItemBlocks::Record* records() { return reinterpret_cast<ItemBlocks::Record*>(storage); }
  const ItemBlocks::Record* records() const { return reinterpret_cast<const ItemBlocks::Record*>(storage); }
  int64_t last_start() const { return records()[size - 1].start; }
};

const ItemBlocks::Record& ItemBlocks::back() const { return blocks_.back()->records()[blocks_.back()->size - 1]; }
const ItemBlocks::Record& ItemBlocks::get(Cursor c) const { return blocks_[c.block]->records()[c.slot]; }
void ItemBlocks::advance(Cursor& c) const {
  if (++c.slot >= blocks_[c.block]->size) {
    ++c.block;
    c.slot = 0;
  }
}

// The items of a list at one moment; its offsets are complete, so its
// const readers write nothing.
class ItemSnapshot : public ItemBlocks {
 private:
  friend class ItemList;
  std::shared_ptr<const ItemArena> arena_;  // the texts and extras the records point to
};

class ItemList : public ItemBlocks {
 public:
  using Record = ItemBlocks::Record;

  ItemList();
  explicit ItemList(engine::MemoryBudget& budget);
  ~ItemList();
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  void insert(DecItem&& item);
  void insert(const DecItem& item);  // copies only what it keeps
  // The items go; the snapshots taken keep theirs.
  void clear();

  // Seals every block; the caller holds the collector's lock.
  ItemSnapshot snapshot() const;
  // The bytes charged to the budget.
  size_t bytes() const;

  static constexpr size_t kBlock = 1024;  // a full block splits in two of about this

 private:
  template <class Item>
  Record record_of(Item&& item);
  void insert_record(Record r);
  const char* keep_text(std::string_view s);
  // n bytes of the pages at an alignment of 8, never moved once given.
  char* keep(size_t n);
  std::shared_ptr<ItemBlock> new_block();
  ItemBlock& writable(size_t b);

  engine::MemoryBudget* budget_;
  std::shared_ptr<ItemArena> arena_;
  // Blocks made since the last snapshot carry this and may be written in
  // place; older ones are sealed.
  mutable uint64_t generation_ = 0;
};

}  // namespace quarvel::script
