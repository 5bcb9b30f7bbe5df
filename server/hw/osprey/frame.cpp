/*
 * Builds the controller link's frames and picks them out of a byte stream. A frame is 55 AA, a
 * two-byte length, the code, the payload, a zero byte and a CRC-16, both numbers high byte first;
 * the length counts what follows it, so a one-byte payload gives length 5 and 9 bytes in all.
 * FrameReceiver::feed keeps an unfinished tail between calls, so a frame may arrive split.
 */
#include "hw/osprey/frame.h"

#include <algorithm>

#include <boost/crc.hpp>

#include "hw/osprey/protocol.h"

namespace quarvel::hw::osprey {

uint16_t crc16_ccitt_false(std::span<const uint8_t> bytes) {
  boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false> crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

void append_frame(std::vector<uint8_t>& out, uint8_t code, std::span<const uint8_t> payload) {
  // A payload over the limit is cut short without notice.
  const size_t n = std::min(payload.size(), kMaxFramePayload);
  const size_t length = n + 4;
  const size_t body = out.size() + 4;
  out.reserve(out.size() + n + 8);
  out.insert(out.end(), {0x55, 0xAA, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), code});
  out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
  out.push_back(0x00);
  const uint16_t crc = crc16_ccitt_false(std::span<const uint8_t>(out).subspan(body));
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<uint8_t>(crc));
}

std::vector<uint8_t> encode_frame(uint8_t code, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  append_frame(out, code, payload);
  return out;
}

void FrameReceiver::feed(std::span<const uint8_t> bytes, const Sink& sink) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  const uint8_t* const data = buffer_.data();
  const size_t size = buffer_.size();
  size_t scan = 0;
  size_t keep_from = size;  // everything before it is consumed
  while (true) {
    size_t start = scan;
    while (start + 1 < size && !(data[start] == 0x55 && data[start + 1] == 0xAA)) ++start;
    if (start + 1 >= size) {
      // The last byte may be the first half of a start word.
      keep_from = scan < size ? size - 1 : size;
      break;
    }
    if (size - start < 4) {
      keep_from = start;
      break;
    }
    const size_t length = (size_t{data[start + 2]} << 8) | data[start + 3];
    // A length under 4 cannot hold the code, zero byte and CRC, so this was no real start word.
    if (length <= 3) {
      scan = start + 1;
      continue;
    }
    if (size - start < length + 4) {
      keep_from = start;
      break;
    }
    const uint8_t* body = data + start + 4;
    const uint16_t want = static_cast<uint16_t>((body[length - 2] << 8) | body[length - 1]);
    if (crc16_ccitt_false({body, length - 2}) != want) {
      // Moves one byte on, not past the claimed length, since that length may be false and a real
      // frame may lie inside.
      scan = start + 1;
      continue;
    }
    // The span points into buffer_, so the sink must copy what it keeps and must not feed this
    // receiver, as growth could move the data.
    sink(body[0], std::span<const uint8_t>(body + 1, length - 4));
    scan = start + length + 4;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keep_from));
  // A false length can leave a tail waiting for bytes that never come; over the limit, the newest
  // bytes are kept.
  if (buffer_.size() > kMaxReceiveBuffer)
    buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(kMaxReceiveBuffer));
}

}  // namespace quarvel::hw::osprey
