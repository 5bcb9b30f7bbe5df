// One column of one channel in a tile: 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel::render {

inline constexpr size_t CELL_BYTES = 4;
inline constexpr uint32_t kMaxTileWidth = 8192;

namespace cell_flag {
inline constexpr uint8_t has_data = 1;
inline constexpr uint8_t several = 2;     // more than one transition
inline constexpr uint8_t start_high = 4;  // level at the column's start
inline constexpr uint8_t end_high = 8;    // level at the column's end
inline constexpr uint8_t replayed = 16;   // in the replayed part of a generator row
}  // namespace cell_flag

}  // namespace quarvel::render
