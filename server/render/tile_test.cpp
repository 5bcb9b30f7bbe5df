/*
 * Checks the finished tile frame byte by byte: header, width limit, row placement and replayed
 * cells, and the length check of render_channel.
 */
#include "render/tile.h"

#include <gtest/gtest.h>

#include "core/panic.h"
#include "render/render_test_util.h"

namespace quarvel::render {
namespace {
using namespace testing_util;

TEST(TileFrame, HeaderWidthAndRows) {
  auto s = store_of({10, 20});
  std::vector<std::optional<TrsSnapshot>> rows{s, std::nullopt, s};
  RenderSettings set{.first = 0, .spp = 10, .width = 20000, .data_end = 100};
  auto f = render_tile_frame(0x01020304, rows, set);
  ASSERT_EQ(f.size(), 8u + 4u * 8192u * 3u);
  // The last four header bytes are the id 0x01020304, lowest byte first.
  EXPECT_EQ((std::vector<uint8_t>(f.begin(), f.begin() + 8)),
            (std::vector<uint8_t>{0x36, 0x4C, 0x56, 0x51, 0x04, 0x03, 0x02, 0x01}));
  const uint8_t* r0 = f.data() + 8;
  const uint8_t* r1 = r0 + 4 * 8192;
  const uint8_t* r2 = r1 + 4 * 8192;
  // r0[4] is the first byte of column 1, which covers 10 to 20. The edge at 10 counts inside it,
  // so the level starts low and ends high, while the edge at 20 belongs to column 2.
  EXPECT_EQ(r0[4], 1 + 8);  // edge at 10
  EXPECT_EQ(std::count(r1, r1 + 4 * 8192, 0), 4 * 8192);  // a missing channel is all zero
  EXPECT_TRUE(std::equal(r0, r1, r2));  // a repeated channel gets its own equal row

  set.width = 0;
  EXPECT_EQ(render_tile_frame(7, rows, set).size(), 8u);
  set.width = 10;
  EXPECT_EQ(render_tile_frame(7, {}, set).size(), 8u);
}

TEST(TileFrame, ReplayOnlyForGeneratorRows) {
  auto s = store_of({250, 500, 750});
  std::vector<std::optional<TrsSnapshot>> rows{s};
  RenderSettings set{.replay_until = 5000, .generator = false, .first = 0, .spp = 100, .width = 60, .data_end = 1000};
  auto capture = render_tile_frame(1, rows, set);
  // Column 20 starts at 2000, past the data end of 1000 but before the replay end of 5000, so only
  // the generator flag decides whether it is filled.
  EXPECT_EQ(capture[8 + 4 * 20], 0);
  set.generator = true;
  auto gen = render_tile_frame(1, rows, set);
  EXPECT_EQ(gen[8 + 4 * 20] & 16, 16);
}

TEST(RenderChannel, ShortRowIsABrokenInvariant) {
  std::vector<uint8_t> out(8);
  RenderSettings set{.width = 3};
  // Three columns need 12 bytes and the buffer has 8.
  EXPECT_THROW(render_channel(out, std::nullopt, set), ContractViolation);
}

}  // namespace
}  // namespace quarvel::render
