/*
 * Shared helpers of the render tests: store_of turns a list of edge positions into a snapshot, and
 * row renders a snapshot with render_cells and regroups the bytes into comparable cells.
 */
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/render_cells.h"
#include "trs/trs_store.h"

namespace quarvel::render::testing_util {

using Cell = std::array<uint8_t, 4>;

// A published store with the initial level opposite to the first edge's.
inline TrsSnapshot store_of(const std::vector<uint64_t>& edges, bool first_level = true) {
  auto store = TrsStore::create();
  auto w = store->writer();
  bool level = first_level;
  for (uint64_t s : edges) {
    // The levels alternate: {250, 500, 750} pushes high, low, high by default.
    w.push(s, level);
    level = !level;
  }
  w.publish();
  // The store and writer handles are local, so callers use the snapshot after both are gone.
  return store->snapshot();
}

inline std::vector<Cell> row(const TrsSnapshot& s, double first, double spp, uint32_t width, int64_t end) {
  std::vector<uint8_t> out(width * CELL_BYTES, 0);
  render_cells(s, first, spp, 0, width, end, out);
  std::vector<Cell> cells(width);
  for (uint32_t x = 0; x < width; ++x)
    for (int b = 0; b < 4; ++b) cells[x][b] = out[x * 4 + b];
  return cells;
}

}  // namespace quarvel::render::testing_util
