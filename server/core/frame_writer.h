// The common writer of every binary reply frame: the magic (the letters
// "QVL6" read as a big-endian number, stored little-endian: bytes 36 4C 56 51)
// and the request id, then the payload of its kind. All integers and floats
// are little-endian, with no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quarvel {

inline constexpr std::uint32_t FRAME_MAGIC = 0x51564C36;
inline constexpr std::size_t FRAME_HEADER_BYTES = 8;

using FrameBytes = std::vector<std::uint8_t>;

class FrameWriter {
 public:
  // Writes the header; `payload_bytes` only reserves room.
  explicit FrameWriter(std::uint32_t request_id, std::size_t payload_bytes = 0);

  void u8(std::uint8_t v);
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void i64(std::int64_t v);
  // Any NaN is written as the quiet NaN 0x7FC00000.
  void f32(float v);
  void bytes(std::span<const std::uint8_t> data);
  // Grows the frame by `n` zero bytes and returns them to be filled in place
  // (valid until the frame grows again).
  std::span<std::uint8_t> zeroed(std::size_t n);
  void patch_u32(std::size_t offset, std::uint32_t v);

  std::size_t size() const { return buf_.size(); }
  FrameBytes finish() && { return std::move(buf_); }

 private:
  template <class U>
  void put_le(U v);

  FrameBytes buf_;
};

}  // namespace quarvel
