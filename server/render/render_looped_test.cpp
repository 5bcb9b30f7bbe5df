/*
 * Compares render_looped, which fills a row with a pattern and its periodic copies, with a single
 * pass of render_cells over one period. The looped helper turns the raw bytes into Cell values and
 * row supplies the expected pass. Columns of the first period must equal that pass, columns in
 * later copies must equal it with bit 16 added to the first byte, and columns past the replay end
 * must be zero. Other cases take columns wider than the period and left edges at the limits of a
 * double.
 */
#include "render/render_cells.h"

#include <gtest/gtest.h>

#include <limits>

#include "render/render_test_util.h"

namespace quarvel::render {
namespace {
using namespace testing_util;

// The buffer starts zeroed, so a column left unwritten compares equal to the empty cell.
std::vector<Cell> looped(const TrsSnapshot& s, double first, double spp, uint32_t width, int64_t period,
                         int64_t until) {
  std::vector<uint8_t> out(width * 4, 0);
  render_looped(s, first, spp, width, period, until, out);
  std::vector<Cell> cells(width);
  for (uint32_t x = 0; x < width; ++x) cells[x] = {out[4 * x], out[4 * x + 1], out[4 * x + 2], out[4 * x + 3]};
  return cells;
}

TEST(RenderLooped, CopiesThePatternUpToTheReplayEnd) {
  auto pattern = store_of({250, 500, 750});
  auto cells = looped(pattern, 0, 100, 60, 1000, 5000);
  // At 100 per column a period of 1000 takes 10 columns, and the replay end of 5000 falls at
  // column 50.
  auto once = row(pattern, 0, 100, 10, 1000);
  for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(cells[x], once[x]) << x;
  // Column 23 starts at 2300, which is 300 into the period, so it must match column 3.
  for (uint32_t x = 10; x < 50; ++x) {
    Cell want = once[x % 10];
    want[0] |= 16;
    EXPECT_EQ(cells[x], want) << x;
  }
  for (uint32_t x = 50; x < 60; ++x) EXPECT_EQ(cells[x], (Cell{0, 0, 0, 0})) << x;
}

TEST(RenderLooped, FarIntoTheReplayMatchesTheStart) {
  // The copy shown depends only on the position within the period.
  auto pattern = store_of({250, 500, 750});
  // 1e12 is a multiple of the period, so column 0 starts a copy. The first 10 columns are already
  // replayed here and carry the flag too.
  auto far = looped(pattern, 1e12, 100, 20, 1000, int64_t{2} * 1000000000000);
  auto once = row(pattern, 0, 100, 10, 1000);
  for (uint32_t x = 0; x < 20; ++x) {
    Cell want = once[x % 10];
    want[0] |= 16;
    EXPECT_EQ(far[x], want) << x;
  }
}

TEST(RenderLooped, ColumnsWiderThanThePatternGetTheConstantDenseCell) {
  auto pattern = store_of({250, 500, 750});
  auto cells = looped(pattern, 0, 2000, 5, 1000, 5000);
  // ceil(1000/2000) = 1 to ceil(5000/2000) = 3 are replayed: round(2000*3/1000) = 6 transitions.
  EXPECT_EQ(cells[1], (Cell{3 | 16, 6, 0, 0}));
  // Column 2 covers 4000 to 6000 and the replay ends inside it, yet it gets the full constant
  // cell. Column 3 starts at 6000, past the end.
  EXPECT_EQ(cells[2], (Cell{3 | 16, 6, 0, 0}));
  EXPECT_EQ(cells[3], (Cell{0, 0, 0, 0}));

  auto flat = TrsStore::create();
  auto w = flat->writer();
  w.hold_until(1000, true);
  w.publish();
  auto fc = looped(flat->snapshot(), 0, 2000, 5, 1000, 5000);
  // 13 is 1 + 4 + 8: data present and the level high at both ends. Without edges the count stays
  // 0.
  EXPECT_EQ(fc[1], (Cell{13 | 16, 0, 0, 0}));
}

TEST(RenderLooped, NoReplayWhenThePeriodReachesTheEnd) {
  auto pattern = store_of({250});
  auto cells = looped(pattern, 0, 100, 20, 1000, 1000);
  for (uint32_t x = 10; x < 20; ++x) EXPECT_EQ(cells[x], (Cell{0, 0, 0, 0}));
}

TEST(RenderLooped, ExtremeLeftEdgesReturnTheirRow) {
  // Copy numbers far outside the i64 range, or none in view, must neither
  // overflow nor be stepped through one by one.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double first;
    int64_t until;
    uint32_t replayed_end;  // columns [0, replayed_end) hold copies, the rest is zero
  };
  // The rows starting at 1e22 or more lie beyond even the largest int64_t, about 9.2e18, and those
  // at -1e300 end long before 0, so neither has a copy in view.
  const Case cases[] = {
      {1e22, 5000, 0},
      {1e25, 5000, 0},
      {1e300, 5000, 0},
      {1e25, kMax, 0},
      {-1e300, 5000, 0},
      {-1e300, kMax, 0},
      {inf, 5000, 0},
      {-inf, 5000, 0},
      {std::numeric_limits<double>::quiet_NaN(), 5000, 0},
      // The last copies before the largest replay end: 2^63 - 8192 is exact.
      {9223372036854767616.0, kMax, 64},
  };
  // The period of 1024 divides 2^63 - 8192, so the last case starts on a copy, with 8192 / 128 =
  // 64 columns left before 2^63.
  auto pattern = store_of({256, 512, 768});
  auto once = row(pattern, 0, 128, 8, 1024);
  for (const auto& c : cases) {
    auto cells = looped(pattern, c.first, 128, 80, 1024, c.until);
    for (uint32_t x = 0; x < 80; ++x) {
      Cell want{0, 0, 0, 0};
      if (x < c.replayed_end) {
        want = once[x % 8];
        want[0] |= 16;
      }
      EXPECT_EQ(cells[x], want) << "first " << c.first << " until " << c.until << " column " << x;
    }
  }
}

}  // namespace
}  // namespace quarvel::render
