// A little-endian cursor over a configuration blob held in memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "project/legacy/legacy_reader.h"

namespace quarvel::legacy {

inline constexpr const char* kTruncatedBlobText = "truncated configuration blob";
inline constexpr uint32_t kBlobMagic = 0xAABBCCDD;

// Doesn't own the bytes: the blob must outlive the cursor and the spans it hands out.
class BlobCursor {
 public:
  explicit BlobCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t position() const { return pos_; }
  // Can't wrap below zero, since take never moves pos_ past the end.
  size_t left() const { return bytes_.size() - pos_; }

  // The span points into the blob and is no copy.
  LResult<std::span<const uint8_t>> take(size_t n);
  LStatus skip(size_t n) {
    LEGACY_CHECK(take(n));
    return {};
  }
  LResult<uint8_t> byte();
  LResult<uint16_t> u16();
  LResult<uint32_t> u32();
  LResult<uint64_t> u64();
  LResult<int64_t> i64();
  LResult<double> f64();
  LResult<uint8_t> version(std::initializer_list<uint8_t> accepted, std::string_view name);
  // Consumes four bytes, which a matching blob stores as DD CC BB AA.
  LStatus magic(std::string_view name);

 private:
  // Defined in the source file, so it can be instantiated only there.
  template <size_t N>
  LResult<uint64_t> little_endian();
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

LResult<std::vector<float>> read_volts(BlobCursor& c, size_t n);

}  // namespace quarvel::legacy
