// The Osprey's wire: the controller link's frame limits, request codes,
// ping pattern and file operations, and the 16-byte words of the data stream.
// The frame itself is in frame.h, the status frame in status_frame.h, the
// acquisition configuration's records and encoders in acquisition_config.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarvel::hw::osprey {

inline constexpr size_t kMaxFramePayload = 65531;
inline constexpr size_t kMaxReceiveBuffer = 65536;

// The request codes.
namespace code {
inline constexpr uint8_t config = 1, file = 2, bridge_reset = 3, step_word = 5, status = 7, ping = 8, run = 10,
                         generator = 12, generator_config = 13, output_ready = 71;
}

// The pattern the controller firmware echoes to a ping.
inline constexpr std::array<uint8_t, 4> kPingPattern{0x51, 0x56, 0x4C, 0x4B};

// File operations on the controller's storage (request code 2).
namespace file_op {
inline constexpr uint8_t query = 3, checksum = 4, remove = 5, create = 6, write = 7, close = 8;
}
inline constexpr size_t kFileBlock = 250;

// The data stream's words.
inline constexpr size_t kStreamWord = 16;
enum class WordKind : uint8_t { data = 0, idle = 1, trigger = 2, sync = 3 };

inline WordKind word_kind(const uint8_t* w) { return static_cast<WordKind>(w[15] >> 6); }
// Control words need their unused bytes zero; data words are always plausible.
// Inline: the grid check asks it of every word.
inline bool plausible_word(const uint8_t* w) {
  const uint8_t end = w[15];
  if ((end >> 6) == 0) return true;
  if (end & 0x3F) return false;
  uint64_t mid;
  uint32_t low;
  std::memcpy(&mid, w + 3, 8);   // bytes 3..10
  std::memcpy(&low, w + 11, 4);  // bytes 11..14
  if (mid | low) return false;
  if ((end >> 6) == static_cast<uint8_t>(WordKind::idle)) return (w[0] | w[1] | w[2]) != 0;
  return w[1] == 0 && w[2] == 0;
}

}  // namespace quarvel::hw::osprey
