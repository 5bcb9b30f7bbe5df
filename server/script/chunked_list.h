// An append-only list in chunks: appending never moves or copies what is
// stored, and memory is touched only as the list grows. The first chunk is
// small and plain; the others are huge blocks (huge_block.h). Chunks are
// charged to the store's account (output_account.h) before they are
// allocated: a push the budget refuses throws std::bad_alloc and adds nothing.
// The account goes back to the budget with the store, that is with the last
// snapshot that reads it.
//
// A snapshot sees the records stored when it was taken and stays valid
// while the list grows or is cleared: the chunks belong to a store that
// lives as long as the list or a snapshot of it, and a record, once
// stored, is never written again. One writer; the owner's lock orders the
// writes before a snapshot, and the snapshot is then read without it.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/huge_block.h"
#include "script/output_account.h"

namespace quarvel::script {

template <class T>
class ChunkedList {
  static_assert(sizeof(T) <= kHugeBlockBytes);

  struct Store {
    std::vector<T*> chunks;
    size_t size = 0;  // records constructed
    OutputAccount account;
    explicit Store(engine::MemoryBudget& budget) : account(budget) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() {
      if constexpr (!std::is_trivially_destructible_v<T>)
        for (size_t i = 0; i < size; ++i) std::destroy_at(&at(chunks, i));
      for (size_t c = 0; c < chunks.size(); ++c) {
        if (c == 0) std::allocator<T>().deallocate(chunks[0], kFirst);
        else free_huge_block(chunks[c]);
      }
    }
  };

  static T& at(const std::vector<T*>& chunks, size_t i) {
    if (i < kFirst) return chunks[0][i];
    i -= kFirst;
    return chunks[1 + i / kChunk][i % kChunk];
  }

 public:
  static constexpr size_t kFirst = 4096;                         // records in the first chunk
  static constexpr size_t kChunk = kHugeBlockBytes / sizeof(T);  // in every later one

  class Snapshot {
   public:
    Snapshot() = default;
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](size_t i) const { return at(chunks_, i); }
    const T& back() const { return (*this)[size_ - 1]; }

   private:
    friend class ChunkedList;
    Snapshot(std::shared_ptr<const Store> store, std::vector<T*> chunks, size_t size)
        : store_(std::move(store)), chunks_(std::move(chunks)), size_(size) {}
    std::shared_ptr<const Store> store_;
    std::vector<T*> chunks_;
    size_t size_ = 0;
  };

  ChunkedList() : ChunkedList(engine::MemoryBudget::server()) {}
  explicit ChunkedList(engine::MemoryBudget& budget) : budget_(&budget), store_(std::make_shared<Store>(budget)) {}
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;

  void push_back(T v) {
    Store& s = *store_;
    if (size_ < kFirst) {
      if (s.chunks.empty()) add_chunk(s, kFirst * sizeof(T), [] { return std::allocator<T>().allocate(kFirst); });
      std::construct_at(s.chunks[0] + size_, std::move(v));
    } else {
      const size_t i = size_ - kFirst;
      const size_t c = 1 + i / kChunk;
      if (c == s.chunks.size()) add_chunk(s, kHugeBlockBytes, [] { return static_cast<T*>(allocate_huge_block()); });
      std::construct_at(s.chunks[c] + i % kChunk, std::move(v));
    }
    s.size = ++size_;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return at(store_->chunks, i); }
  const T& back() const { return (*this)[size_ - 1]; }

  // The records stored so far; taken under the owner's lock.
  Snapshot snapshot() const { return Snapshot(store_, store_->chunks, size_); }

  // The memory goes with the last snapshot that still reads it.
  void clear() {
    store_ = std::make_shared<Store>(*budget_);
    size_ = 0;
  }
  // The bytes the list's records hold, charged to the budget.
  size_t bytes() const { return store_->account.used(); }
  // Memory the records own beyond their own size (their texts), charged
  // before they are added and given back with the store.
  void charge(size_t bytes) { store_->account.charge(bytes); }
  void refund(size_t bytes) { store_->account.refund(bytes); }

 private:
  template <class Allocate>
  static void add_chunk(Store& s, size_t bytes, Allocate allocate) {
    s.chunks.reserve(s.chunks.size() + 1);
    s.account.charge(bytes);
    try {
      s.chunks.push_back(allocate());
    } catch (...) {
      s.account.refund(bytes);
      throw;
    }
  }

  engine::MemoryBudget* budget_;
  std::shared_ptr<Store> store_;
  size_t size_ = 0;
};

}  // namespace quarvel::script
