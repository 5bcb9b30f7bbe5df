/*
 * Tries the environment parsers at their bounds, then sets real variables to show that the
 * accessors keep their first reading. That last part depends on no earlier call in the same
 * process having read those switches, as their values stay fixed from then on.
 */
#include "hw/driver/env_switches.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace quarvel::hw {
namespace {

TEST(EnvSwitches, TraceLevel) {
  EXPECT_EQ(parse_trace_level("+2"), 2);
  EXPECT_EQ(parse_trace_level("255"), 255);
  for (std::string_view v : {"256", " 2", "-1", "", "2 ", "0x2", "+", "99999999999999999999999"})
    EXPECT_EQ(parse_trace_level(v), 0) << v;
  EXPECT_EQ(parse_trace_level(std::nullopt), 0);
}

TEST(EnvSwitches, MaxRead) {
  EXPECT_EQ(parse_max_read("127"), kDefaultMaxRead);
  EXPECT_EQ(parse_max_read("128"), 128u);
  EXPECT_EQ(parse_max_read("+4096"), 4096u);
  EXPECT_EQ(parse_max_read("128000000"), kDefaultMaxRead);
  EXPECT_EQ(parse_max_read("1e6"), kDefaultMaxRead);
  EXPECT_EQ(parse_max_read(std::nullopt), kDefaultMaxRead);
  // Bounded: a huge setting is held at the largest block a read loop keeps.
  EXPECT_EQ(parse_max_read("18446744073709551615"), kMaxMaxRead);
  // One past the uint64_t maximum does not parse as a number, so it gives the default, while the
  // maximum itself is cut to the ceiling.
  EXPECT_EQ(parse_max_read("18446744073709551616"), kDefaultMaxRead);
}

TEST(EnvSwitches, ReadOnceAndKept) {
  // A flag is on whatever its value, "0" included.
  ::setenv("QUARVEL_TRIG_DEBUG", "0", 1);
  ::unsetenv("QUARVEL_OSPREY_ALIGN_DEBUG");
  ::setenv("QUARVEL_D3XX_TRACE", "+3", 1);
  ::setenv("QUARVEL_D3XX_MAX_READ", "4096", 1);
  EXPECT_TRUE(trig_debug());
  EXPECT_FALSE(osprey_align_debug());
  EXPECT_EQ(d3xx::trace_level(), 3);
  EXPECT_EQ(d3xx::max_read(), 4096u);
  ::unsetenv("QUARVEL_TRIG_DEBUG");
  ::setenv("QUARVEL_OSPREY_ALIGN_DEBUG", "", 1);
  ::setenv("QUARVEL_D3XX_TRACE", "7", 1);
  ::setenv("QUARVEL_D3XX_MAX_READ", "8192", 1);
  // The changed environment must not show: QUARVEL_OSPREY_ALIGN_DEBUG now exists, yet its flag
  // stays off.
  EXPECT_TRUE(trig_debug());
  EXPECT_FALSE(osprey_align_debug());
  EXPECT_EQ(d3xx::trace_level(), 3);
  EXPECT_EQ(d3xx::max_read(), 4096u);
}

}  // namespace
}  // namespace quarvel::hw
