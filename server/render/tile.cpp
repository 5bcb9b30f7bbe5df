#include "render/tile.h"

#include <algorithm>

#include <tbb/parallel_for.h>

#include "core/fork_join.h"
#include "core/frame_writer.h"

namespace quarvel::render {

std::vector<uint8_t> render_tile_frame(uint32_t id, std::span<const std::optional<TrsSnapshot>> rows,
                                       const RenderSettings& settings) {
  RenderSettings s = settings;
  s.width = std::min(s.width, kMaxTileWidth);
  const size_t row_bytes = static_cast<size_t>(s.width) * CELL_BYTES;
  FrameWriter frame(id, row_bytes * rows.size());
  if (row_bytes == 0 || rows.empty()) return std::move(frame).finish();
  uint8_t* cells = frame.zeroed(row_bytes * rows.size()).data();
  {
    ForkJoin marks;
    tbb::parallel_for(size_t{0}, rows.size(), [&](size_t r) {
      marks.run([&] { render_channel({cells + r * row_bytes, row_bytes}, rows[r], s); });
    });
  }
  return std::move(frame).finish();
}

}  // namespace quarvel::render
