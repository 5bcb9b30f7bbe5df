/*
 * Appends fields to one byte buffer that opens with the eight header bytes, so offsets for
 * `patch_u32` count from the magic and the first payload byte is at 8.
 */
#include "core/frame_writer.h"

#include <bit>
#include <cmath>

namespace quarvel {

namespace {
constexpr std::uint32_t QUIET_NAN_BITS = 0x7FC00000;
}  // namespace

FrameWriter::FrameWriter(std::uint32_t request_id, std::size_t payload_bytes) {
  buf_.reserve(FRAME_HEADER_BYTES + payload_bytes);
  u32(FRAME_MAGIC);
  u32(request_id);
}

template <class U>
void FrameWriter::put_le(U v) {
  // Written in place: a range insert into the reserved buffer makes g++ 12
  // see a write past it.
  const std::size_t at = buf_.size();
  buf_.resize(at + sizeof(U));
  // Low byte first: the u16 0x1234 becomes 34 12.
  for (std::size_t i = 0; i < sizeof(U); ++i) buf_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void FrameWriter::u8(std::uint8_t v) { buf_.push_back(v); }
void FrameWriter::u16(std::uint16_t v) { put_le(v); }
void FrameWriter::u32(std::uint32_t v) { put_le(v); }
void FrameWriter::i64(std::int64_t v) { put_le(static_cast<std::uint64_t>(v)); }

// A NaN loses its sign and payload, so every NaN gives the same four bytes; other values keep
// their exact bits, -0.0 included.
void FrameWriter::f32(float v) { u32(std::isnan(v) ? QUIET_NAN_BITS : std::bit_cast<std::uint32_t>(v)); }

void FrameWriter::bytes(std::span<const std::uint8_t> data) { buf_.insert(buf_.end(), data.begin(), data.end()); }

std::span<std::uint8_t> FrameWriter::zeroed(std::size_t n) {
  std::size_t at = buf_.size();
  buf_.resize(at + n, 0);
  return {buf_.data() + at, n};
}

// Overwrites bytes already written, without a check: offset + 4 must not exceed size().
void FrameWriter::patch_u32(std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) buf_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace quarvel
