/*
 * Checks two pure rules of the read loop: how many bytes to ask for, given the data-available
 * count and a ceiling, and which counter values are out of reach for the elapsed time.
 */
#include "hw/osprey/read_loop.h"

#include <gtest/gtest.h>

#include "hw/driver/env_switches.h"

namespace quarvel::hw::osprey {
namespace {

TEST(OspreyReadLoop, ReadSizeFollowsTheDeclaredAmountWithinTheCeilings) {
  struct Case {
    uint8_t available;
    uint64_t ceiling;
    uint64_t want;
  };
  // Non-zero counts ask for 32,000,000 bytes each, up to 128,000,000 even under a 2^30 ceiling. A
  // smaller ceiling is rounded down to 128-byte units, 1000 to 896, but never below one unit.
  for (const Case c : {Case{0, kDefaultMaxRead, 3200}, Case{1, kDefaultMaxRead, 32'000'000},
                       Case{4, kDefaultMaxRead, 128'000'000}, Case{255, kDefaultMaxRead, 128'000'000},
                       Case{1, 1'000'000, 999'936}, Case{0, 100, 128}, Case{0, 1000, 896},
                       Case{200, uint64_t{1} << 30, 128'000'000}}) {
    SCOPED_TRACE(int(c.available));
    SCOPED_TRACE(c.ceiling);
    EXPECT_EQ(read_size(c.available, c.ceiling), c.want);
  }
}

TEST(OspreyReadLoop, FrameGridRuleAllowsFourTimesTheRateAndTwoMillion) {
  using std::chrono::milliseconds;
  // 1 s at 1 MHz: up to pre + 4,000,000 + 2,000,000.
  EXPECT_FALSE(counter_impossible(6'000'100, 100, 1'000'000, milliseconds(1000)));
  EXPECT_TRUE(counter_impossible(6'000'101, 100, 1'000'000, milliseconds(1000)));
  // With no time elapsed, the rate adds nothing and only the 2,000,000 margin is left.
  EXPECT_FALSE(counter_impossible(2'000'000, 0, 1'000'000'000, milliseconds(0)));
  EXPECT_TRUE(counter_impossible(2'000'001, 0, 1'000'000'000, milliseconds(0)));
  // Long captures at the top rate never overflow the bound.
  EXPECT_FALSE(counter_impossible(INT64_MAX - 1, 0, 1'000'000'000, std::chrono::hours(24 * 365 * 100)));
}

}  // namespace
}  // namespace quarvel::hw::osprey
