// The controller link's frames: 55 AA, a big-endian length of the bytes that
// follow it, the code, the payload, a 0x00 terminator and the big-endian
// CRC-16/CCITT-FALSE of code through terminator. The receiver resynchronises
// one byte at a time after garbage, short lengths and bad CRCs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quarvel::hw::osprey {

uint16_t crc16_ccitt_false(std::span<const uint8_t> bytes);

// The whole frame; a payload longer than kMaxFramePayload is cut to it.
std::vector<uint8_t> encode_frame(uint8_t code, std::span<const uint8_t> payload);
// Appends the frame to `out` without a temporary.
void append_frame(std::vector<uint8_t>& out, uint8_t code, std::span<const uint8_t> payload);

// Cuts a byte stream into frames. Owned by one thread.
class FrameReceiver {
 public:
  using Sink = std::function<void(uint8_t code, std::span<const uint8_t> payload)>;
  // Appends `bytes` and hands every complete, good frame to `sink`, in order.
  void feed(std::span<const uint8_t> bytes, const Sink& sink);
  size_t buffered() const { return buffer_.size(); }

 private:
  std::vector<uint8_t> buffer_;
};

}  // namespace quarvel::hw::osprey
