// A sealed, immutable run of encoded entries, shared by reference between the
// writer, snapshots and duplicated stores. It lives in a slab (trs_slab.h);
// a reference to a chunk keeps its slab alive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "trs/trs_slab.h"

namespace quarvel {

struct TrsChunkIndex {
  uint64_t first_sample = 0;
  uint64_t last_sample = 0;
  uint64_t first_transition = 0;
};

class TrsChunkRef;

class TrsChunk {
 public:
  uint64_t first_sample;
  uint64_t last_sample;
  uint64_t first_transition;
  uint32_t count;

  // Checks and wraps dumped bytes: none unless they are complete entries with
  // non-decreasing offsets.
  static std::optional<TrsChunkRef> from_bytes(std::span<const uint8_t> bytes, uint64_t first_sample,
                                               uint64_t first_transition);
  // Copies `bytes` into a new chunk carved from `arena`.
  static TrsChunkRef make(TrsSlabArena& arena, std::span<const uint8_t> bytes, uint64_t first_sample,
                          uint64_t last_sample, uint64_t first_transition, uint32_t count);

  std::span<const uint8_t> bytes() const { return {begin(), size_}; }
  const uint8_t* begin() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  const uint8_t* end() const { return begin() + size_; }
  uint32_t size() const { return size_; }

 private:
  TrsChunk(uint64_t f, uint64_t l, uint64_t t, uint32_t c, uint32_t size)
      : first_sample(f), last_sample(l), first_transition(t), count(c), size_(size) {}
  uint32_t size_;
};

class TrsChunkRef {
 public:
  TrsChunkRef() = default;
  TrsChunkRef(TrsSlab* slab, const TrsChunk* chunk) : slab_(slab), chunk_(chunk) {
    if (slab_) slab_->add_ref();
  }
  TrsChunkRef(const TrsChunkRef& o) : TrsChunkRef(o.slab_, o.chunk_) {}
  TrsChunkRef(TrsChunkRef&& o) noexcept
      : slab_(std::exchange(o.slab_, nullptr)), chunk_(std::exchange(o.chunk_, nullptr)) {}
  TrsChunkRef& operator=(TrsChunkRef o) noexcept {
    std::swap(slab_, o.slab_);
    std::swap(chunk_, o.chunk_);
    return *this;
  }
  ~TrsChunkRef() {
    if (slab_) slab_->release();
  }

  const TrsChunk* get() const { return chunk_; }
  const TrsChunk& operator*() const { return *chunk_; }
  const TrsChunk* operator->() const { return chunk_; }
  explicit operator bool() const { return chunk_ != nullptr; }

 private:
  TrsSlab* slab_ = nullptr;
  const TrsChunk* chunk_ = nullptr;
};

}  // namespace quarvel
