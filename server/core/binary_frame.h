// The common header of every binary reply: the magic "QVL6" read as a
// big-endian u32 and written little-endian, then the request id, then the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarvel {

inline constexpr uint32_t kFrameMagic = 0x51564C36;
inline constexpr size_t kFrameHeaderBytes = 8;

inline void put_u32_le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// A frame of header plus `payload_bytes` zeroed bytes.
inline std::vector<uint8_t> make_frame(uint32_t request_id, size_t payload_bytes) {
  std::vector<uint8_t> f(kFrameHeaderBytes + payload_bytes, 0);
  put_u32_le(f.data(), kFrameMagic);
  put_u32_le(f.data() + 4, request_id);
  return f;
}

}  // namespace quarvel
