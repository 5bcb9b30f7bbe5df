// Rendering stored transitions into tile cells, one forward pass per row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "render/tile_cell.h"
#include "trs/trs_snapshot.h"

namespace quarvel::render {

struct RenderSettings {
  std::optional<int64_t> replay_until;
  bool generator = false;
  double first = 0;
  double spp = 1;
  uint32_t width = 0;
  int64_t data_end = 0;
};

// Fills the cells of columns [col_begin, col_end) of `out` (a whole row).
void render_cells(const TrsSnapshot& snap, double first, double spp, uint32_t col_begin, uint32_t col_end,
                  int64_t data_end, std::span<uint8_t> out);

// A generator row that repeats its pattern (period = data end) up to `replay_until`.
void render_looped(const TrsSnapshot& snap, double first, double spp, uint32_t width, int64_t period,
                   int64_t replay_until, std::span<uint8_t> out);

// One row: zero without a snapshot; looped for generator rows with a replay end.
void render_channel(std::span<uint8_t> out, const std::optional<TrsSnapshot>& snap, const RenderSettings& s);

}  // namespace quarvel::render
