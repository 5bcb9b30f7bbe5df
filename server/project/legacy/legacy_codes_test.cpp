#include "project/legacy/legacy_codes.h"

#include <gtest/gtest.h>

namespace quarvel::legacy {
namespace {

TEST(LegacyCodes, PullsAndTerminations) {
  const uint8_t codes[] = {0, 1, 2, 7};
  EXPECT_EQ(pull_names(codes), (std::vector<std::string>{"down", "up", "none", "down"}));
  // Bits 0 and 9: input 0 on and terminated; bit 12 means nothing.
  const auto t = terminations(0x1201, 0, 6);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0], (IndustrialDesc{true, "120ohm"}));
  for (size_t k = 1; k < 6; ++k) EXPECT_EQ(t[k], (IndustrialDesc{false, "hi-z"})) << k;
  EXPECT_EQ(terminations(0x0C06, 1, 3), (std::vector<IndustrialDesc>{{true, "120ohm"}, {true, "120ohm"}}));
  EXPECT_TRUE(terminations(0xFFFF, 2, 2).empty());
}

TEST(LegacyCodes, Utf16) {
  std::string out = "x";
  const uint16_t text[] = {0x0041, 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0xD800};
  utf16_to_string(text, out);
  EXPECT_EQ(out, "xA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quarvel::legacy
