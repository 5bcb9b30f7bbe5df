/*
 * Flattens the rows of all groups into one list, then renders them in a parallel loop into one
 * zeroed frame buffer. Each row keeps its own group's settings apart from the width. The
 * single-group overload only wraps its arguments and calls the other one.
 */
#include "render/tile.h"

#include <algorithm>
#include <utility>

#include <tbb/parallel_for.h>

#include "core/fork_join.h"
#include "core/frame_writer.h"

namespace quarvel::render {

std::vector<uint8_t> render_tile_frame(uint32_t id, std::span<const std::optional<TrsSnapshot>> rows,
                                       const RenderSettings& settings) {
  const RowGroup group{rows, settings};
  return render_tile_frame(id, std::span(&group, 1));
}

std::vector<uint8_t> render_tile_frame(uint32_t id, std::span<const RowGroup> groups) {
  const uint32_t width = groups.empty() ? 0 : std::min(groups.front().settings.width, kMaxTileWidth);
  const size_t row_bytes = static_cast<size_t>(width) * CELL_BYTES;
  // Row r of the frame: group and row within it.
  std::vector<std::pair<size_t, size_t>> at;
  for (size_t g = 0; g < groups.size(); ++g)
    for (size_t r = 0; r < groups[g].rows.size(); ++r) at.emplace_back(g, r);
  std::vector<RenderSettings> settings;
  for (const auto& g : groups) {
    settings.push_back(g.settings);
    // Row offsets are r * row_bytes, so every group must render at the same width.
    settings.back().width = width;
  }
  FrameWriter frame(id, row_bytes * at.size());
  // With no columns or no rows the frame is finished without cells.
  if (row_bytes == 0 || at.empty()) return std::move(frame).finish();
  uint8_t* cells = frame.zeroed(row_bytes * at.size()).data();
  {
    ForkJoin marks;
    tbb::parallel_for(size_t{0}, at.size(), [&](size_t r) {
      marks.run([&] {
        const auto [g, i] = at[r];
        // Each task writes only its own row_bytes slice, so the rows need no lock between them.
        render_channel({cells + r * row_bytes, row_bytes}, groups[g].rows[i], settings[g]);
      });
    });
  }
  return std::move(frame).finish();
}

}  // namespace quarvel::render
