// One stored transition: the offset from its chunk's base cut into 6-bit
// groups, low group first, one byte each: bits 7-2 the group, bit 1 the level
// (repeated in every byte), bit 0 set when another byte follows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel {

inline constexpr size_t kMaxEntryBytes = 11;

// Writes the entry at `out` (room for kMaxEntryBytes) and returns its length.
inline size_t encode_entry(uint64_t offset, bool level, uint8_t* out) {
  const uint8_t lv = level ? 2 : 0;
  size_t n = 0;
  for (;;) {
    uint8_t group = static_cast<uint8_t>(offset & 63);
    offset >>= 6;
    if (offset == 0) {
      out[n++] = static_cast<uint8_t>(group << 2 | lv);
      return n;
    }
    out[n++] = static_cast<uint8_t>(group << 2 | lv | 1);
  }
}

struct DecodedEntry {
  uint64_t offset;
  bool level;
  uint32_t length;  // 0: malformed or cut off
};

// Decodes the entry starting at `p`; never reads at or past `end`.
inline DecodedEntry decode_entry(const uint8_t* p, const uint8_t* end) {
  if (p < end && !(*p & 1)) [[likely]]
    return {static_cast<uint64_t>(*p >> 2), (*p & 2) != 0, 1};
  uint64_t v = 0;
  unsigned shift = 0;
  for (uint32_t k = 0; k < kMaxEntryBytes && p + k < end; ++k, shift += 6) {
    uint8_t b = p[k];
    v |= static_cast<uint64_t>(b >> 2) << shift;
    if (!(b & 1)) return {v, (b & 2) != 0, k + 1};
  }
  return {0, false, 0};
}

}  // namespace quarvel
