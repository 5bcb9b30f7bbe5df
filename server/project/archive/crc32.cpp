/*
 * Carries a CRC-32 across a span of any length by feeding zlib pieces that its uInt length can
 * hold.
 */
#include "project/archive/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace quarvel::zip {

uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> bytes) {
  uLong c = crc;
  while (!bytes.empty()) {
    size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    c = ::crc32(c, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<uint32_t>(c);
}

}  // namespace quarvel::zip
