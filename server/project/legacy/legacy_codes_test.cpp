/*
 * Checks the code tables against literal expected values, with at least one input outside the
 * known range for most of them. No test shares state with another.
 */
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
  // The word sets bits 1, 2, 10 and 11. The range starts at 1, so the first record is for input 1.
  EXPECT_EQ(terminations(0x0C06, 1, 3), (std::vector<IndustrialDesc>{{true, "120ohm"}, {true, "120ohm"}}));
  EXPECT_TRUE(terminations(0xFFFF, 2, 2).empty());
}

TEST(LegacyCodes, Utf16) {
  // The initial "x" shows that decoding appends instead of overwriting.
  std::string out = "x";
  // After three single units comes a valid surrogate pair, then a lone low half and a high half at
  // the very end; each of the last two must become U+FFFD.
  const uint16_t text[] = {0x0041, 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0xD800};
  utf16_to_string(text, out);
  EXPECT_EQ(out, "xA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(LegacyCodes, Tables) {
  // Code 18 is the first without a name, and 17 is the last with one.
  const uint8_t kinds[] = {3, 0, 18, 17};
  EXPECT_EQ(measure_kind_names(kinds), (std::vector<std::string>{"time_total", "freq_avg", "low_avg"}));
  const uint8_t levels[] = {0, 1, 2, 3, 4, 7};
  EXPECT_EQ(logic_level_volts(levels), (std::vector<float>{1.8f, 2.5f, 3.3f, 3.3f, 5.0f, 3.3f}));
  const std::string cells[] = {"rise", "RISE", "x", "0", "1", "fall", ""};
  EXPECT_EQ(step_cell_codes(cells), (std::vector<uint8_t>{3, 0, 0, 1, 2, 4, 0}));
  const uint8_t codes[] = {1, 3, 2, 3, 3};
  // The fifth code is also 3 but lies outside the limit of 4.
  EXPECT_EQ(step_boundaries(codes, 4, 10), (std::vector<uint16_t>{11, 13}));
  EXPECT_EQ(mask_bit_indices(0b100001, 1, 8), (std::vector<uint16_t>{5}));
  // Number 64 wraps round to bit 0, the only one set.
  EXPECT_EQ(mask_bit_indices(1, 60, 66), (std::vector<uint16_t>{64}));
  EXPECT_EQ(number_texts(0, 3), (std::vector<std::string>{"c0", "c1", "c2"}));
  EXPECT_TRUE(number_texts(3, 3).empty());
  std::string texts;
  // Runs one past the last code, so the final "x" is the fallback.
  for (uint8_t c = 0; c < 9; ++c) texts += std::string(cell_text(c)) + " ";
  EXPECT_EQ(texts, "x 1 0 x rise fall 1 0 x ");
}

}  // namespace
}  // namespace quarvel::legacy
