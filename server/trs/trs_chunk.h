// A sealed, immutable run of encoded entries, shared by reference between the
// writer, snapshots and duplicated stores.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quarvel {

struct TrsChunkIndex {
  uint64_t first_sample = 0;
  uint64_t last_sample = 0;
  uint64_t first_transition = 0;
};

class TrsChunk;
using TrsChunkRef = std::shared_ptr<const TrsChunk>;

class TrsChunk {
 public:
  TrsChunk(std::unique_ptr<uint8_t[]> bytes, uint32_t size, uint64_t first_sample, uint64_t last_sample,
           uint64_t first_transition, uint32_t count)
      : bytes_(std::move(bytes)), size_(size), count(count), first_sample(first_sample),
        last_sample(last_sample), first_transition(first_transition) {}

  // Checks and wraps dumped bytes: none unless they are complete entries with
  // non-decreasing offsets.
  static std::optional<TrsChunkRef> from_bytes(std::span<const uint8_t> bytes, uint64_t first_sample,
                                               uint64_t first_transition);

  std::span<const uint8_t> bytes() const { return {bytes_.get(), size_}; }
  const uint8_t* begin() const { return bytes_.get(); }
  const uint8_t* end() const { return bytes_.get() + size_; }
  uint32_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t size_;

 public:
  uint32_t count;
  uint64_t first_sample;
  uint64_t last_sample;
  uint64_t first_transition;
};

}  // namespace quarvel
