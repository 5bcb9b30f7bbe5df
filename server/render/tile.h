// The tile reply: every requested row rendered in parallel into one frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/render_cells.h"

namespace quarvel::render {

// Width is limited to kMaxTileWidth here. The frame is 8 + 4 * width * rows bytes.
std::vector<uint8_t> render_tile_frame(uint32_t id, std::span<const std::optional<TrsSnapshot>> rows,
                                       const RenderSettings& settings);

}  // namespace quarvel::render
