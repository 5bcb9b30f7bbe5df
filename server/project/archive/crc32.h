// CRC-32 of the zip entries (zlib's, which is several times faster than a
// byte table on long runs).
#pragma once

#include <cstdint>
#include <span>

namespace quarvel::zip {

uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace quarvel::zip
