/*
 * Pins the exact wording of the renderings, since error texts embed them unchanged. Numbers and
 * strings are checked through tables of input and expected text, the other kinds by a direct call.
 */
#include "json/describe.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace quarvel::json {
namespace {

// The rows sit on both sides of each change of layout: 1e-5 is plain and 1e-6 has an exponent,
// 1e15 is plain and 1e16 is not. Comparing text also tells -0.0 from 0.0, which are equal as
// doubles.
TEST(JsonDescribe, ShortestDoubleForms) {
  const std::pair<double, std::string> cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {123.25, "123.25"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {2.5e-5, "0.000025"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.8446744073709552e19, "1.8446744073709552e19"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {-2.75, "-2.75"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(shortest_double(d), text) << text;
}

TEST(JsonDescribe, ValueRenderings) {
  EXPECT_EQ(describe(Value()), "null");
  EXPECT_EQ(describe(Value(true)), "boolean `true`");
  EXPECT_EQ(describe(Value::uint(5)), "integer `5`");
  EXPECT_EQ(describe(Value::neg_int(-1)), "integer `-1`");
  EXPECT_EQ(describe(Value::floating(100.0)), "floating point `100.0`");
  EXPECT_EQ(describe(Value::array({})), "sequence");
  EXPECT_EQ(describe(Value::object({})), "map");
}

// The row with a NUL passes its length, because a string built from the bare literal would end at
// the first zero byte. A printing two-byte character keeps its bytes, while U+200B is escaped.
TEST(JsonDescribe, StringRenderingEscapesWhatDoesNotPrint) {
  const std::pair<std::string, std::string> cases[] = {
      {"true", R"(string "true")"},
      {"a\"b\\c", R"(string "a\"b\\c")"},
      {"t\tn\nr\r", R"(string "t\tn\nr\r")"},
      {std::string("z\0z", 3), R"(string "z\0z")"},
      {"\x01\x1f\x7f", R"(string "\u{1}\u{1f}\u{7f}")"},
      {"it's", R"(string "it's")"},
      {"\xc3\xa9", "string \"\xc3\xa9\""},
      {"\xe2\x80\x8b", R"(string "\u{200b}")"},
      {"", R"(string "")"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(describe_string(s), text);
}

}  // namespace
}  // namespace quarvel::json
