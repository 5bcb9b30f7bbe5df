// The tile reply: every requested row rendered in parallel into one frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/render_cells.h"

namespace quarvel::render {

// Rows that share their settings: the capture's, or the generator's.
struct RowGroup {
  std::span<const std::optional<TrsSnapshot>> rows;
  RenderSettings settings;
};

// Width is limited to kMaxTileWidth here. The frame is 8 + 4 * width * rows bytes.
std::vector<uint8_t> render_tile_frame(uint32_t id, std::span<const std::optional<TrsSnapshot>> rows,
                                       const RenderSettings& settings);
// The groups' rows one after the other in one frame, at the first group's width.
std::vector<uint8_t> render_tile_frame(uint32_t id, std::span<const RowGroup> groups);

}  // namespace quarvel::render
