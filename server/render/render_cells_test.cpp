#include "render/render_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/render_test_util.h"

namespace quarvel::render {
namespace {
using namespace testing_util;

// Exact cells from the full list of entries, for checking the one-pass walk.
std::vector<Cell> reference(const std::vector<uint64_t>& edges, bool first_level, double first, double spp,
                            uint32_t width, int64_t end) {
  std::vector<uint64_t> all{0};
  all.insert(all.end(), edges.begin(), edges.end());
  const bool l0 = !first_level;
  auto below = [&](double s) {
    uint64_t n = 0;
    for (uint64_t v : all) n += static_cast<double>(v) < s;
    return n;
  };
  std::vector<Cell> cells(width, Cell{0, 0, 0, 0});
  for (uint32_t x = 0; x < width; ++x) {
    double s0 = first + x * spp, s1 = s0 + spp;
    if (s1 <= 0) continue;
    if (s0 >= static_cast<double>(end)) break;
    uint64_t e0 = below(s0), e1 = below(s1);
    uint64_t i0 = e0 ? e0 - 1 : 0, i1 = e1 ? e1 - 1 : 0, count = i1 - i0;
    bool ls = (i0 & 1) ? !l0 : l0, le = (i1 & 1) ? !l0 : l0;
    Cell c{static_cast<uint8_t>(1 + 2 * (count >= 2) + 4 * ls + 8 * le),
           static_cast<uint8_t>(std::min<uint64_t>(count, 255)), 0, 0};
    if (count > 0) {
      for (size_t k = 1; k < all.size(); ++k)
        if (static_cast<double>(all[k]) >= s0 && static_cast<double>(all[k]) < s1) {
          c[2] = static_cast<uint8_t>(std::clamp(std::round((all[k] - s0) / spp * 255.0), 0.0, 255.0));
          break;
        }
    }
    cells[x] = c;
  }
  return cells;
}

TEST(RenderCells, DocumentedEdgeCases) {
  // Before the data: columns whose end is at or below sample 0 stay empty.
  auto s = store_of({50, 120});
  auto r = row(s, -100, 10, 16, 200);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(r[x], (Cell{0, 0, 0, 0})) << x;
  EXPECT_EQ(r[10], (Cell{1, 0, 0, 0}));  // starts at the initial level (low)
  EXPECT_EQ(r[15], (Cell{1 + 8, 1, 0, 0}));  // edge at 50 = start of column 15

  // Nothing at or after the data end, even with later entries stored.
  auto late = store_of({100, 1500, 1700});
  auto rl = row(late, 0, 100, 20, 1000);
  for (int x = 10; x < 20; ++x) EXPECT_EQ(rl[x], (Cell{0, 0, 0, 0})) << x;
  EXPECT_EQ(rl[9][0] & 1, 1);

  // One transition in the middle of a 10-sample column.
  auto mid = store_of({25});
  EXPECT_EQ(row(mid, 0, 10, 3, 100)[2], (Cell{1 + 8, 1, 128, 0}));

  // 300 transitions in one column: count saturates, parity still true.
  std::vector<uint64_t> many;
  for (uint64_t i = 0; i < 300; ++i) many.push_back(1000 + i);
  auto dense = row(store_of(many), 0, 10000, 1, 5000);
  EXPECT_EQ(dense[0][0], 1 + 2);
  EXPECT_EQ(dense[0][1], 255);
  std::vector<uint64_t> odd(many.begin(), many.end() - 1);
  EXPECT_EQ(row(store_of(odd), 0, 10000, 1, 5000)[0][0], 1 + 2 + 8);
}

TEST(RenderCells, NonsenseZoomDrawsNothing) {
  auto s = store_of({5, 9});
  for (double spp : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    auto r = row(s, 0, spp, 4, 100);
    for (auto& c : r) EXPECT_EQ(c, (Cell{0, 0, 0, 0})) << spp;
  }
  auto r = row(s, NAN, 1, 4, 100);
  for (auto& c : r) EXPECT_EQ(c, (Cell{0, 0, 0, 0}));
}

TEST(RenderCells, MatchesExactCountsWhereNoChunkIsNarrowerThanAColumn) {
  std::mt19937_64 rng(7);
  std::vector<uint64_t> edges;
  uint64_t s = 0;
  for (int i = 0; i < 5000; ++i) {
    s += 1 + rng() % 200;
    edges.push_back(s);
  }
  auto snap = store_of(edges, false);
  double min_span = 1e300;
  for (size_t c = 0; c < snap.chunk_count(); ++c)
    min_span = std::min(min_span, double(snap.index(c).last_sample - snap.index(c).first_sample));
  for (double spp : {0.37, 1.0, 7.5, 64.0, 333.3}) {
    ASSERT_LE(spp, min_span);
    for (double first : {-50.0, 0.0, 12345.6}) {
      auto got = row(snap, first, spp, 2000, static_cast<int64_t>(s) + 1);
      auto want = reference(edges, false, first, spp, 2000, static_cast<int64_t>(s) + 1);
      for (uint32_t x = 0; x < 2000; ++x) ASSERT_EQ(got[x], want[x]) << "spp " << spp << " first " << first << " x " << x;
    }
  }
}

TEST(RenderCells, EstimatedDenseRowsStillCountEveryTransition) {
  std::vector<uint64_t> edges;
  for (uint64_t i = 1; i <= 100000; ++i) edges.push_back(i);
  auto snap = store_of(edges);
  for (double spp : {300.0, 1000.0, 4096.0}) {
    uint32_t width = static_cast<uint32_t>(std::ceil(100001 / spp));
    auto r = row(snap, 0, spp, width, 100001);
    // Levels by parity: each column's start level is the previous one's end level.
    for (uint32_t x = 1; x < width; ++x)
      ASSERT_EQ(bool(r[x][0] & 4), bool(r[x - 1][0] & 8)) << spp << " " << x;
    EXPECT_EQ(bool(r[width - 1][0] & 8), snap.level) << spp;
  }
}

}  // namespace
}  // namespace quarvel::render

namespace quarvel::render {
namespace {

// Bursts published one by one make chunks that each lie inside one column:
// they are counted from the index, skipped in bulk, and must stay exact.
TEST(RenderCells, WholeChunksInsideColumnsAreExact) {
  auto store = TrsStore::create();
  auto w = store->writer();
  std::vector<uint64_t> edges;
  bool level = true;
  for (uint64_t b = 1; b <= 400; ++b) {
    for (uint64_t i = 0; i < 40; ++i) {
      edges.push_back(b * 10000 + 1000 + i * 7);
      w.push(edges.back(), level);
      level = !level;
    }
    w.publish();
  }
  auto snap = store->snapshot();
  for (double spp : {10000.0, 20000.0, 160000.0}) {
    auto got = testing_util::row(snap, 0, spp, 300, 5'000'000);
    auto want = reference(edges, true, 0, spp, 300, 5'000'000);
    for (uint32_t x = 0; x < 300; ++x) ASSERT_EQ(got[x], want[x]) << "spp " << spp << " x " << x;
  }
}

}  // namespace
}  // namespace quarvel::render
