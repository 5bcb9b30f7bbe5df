/*
 * Checks UTF-8 validation and trimming on small literal inputs.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(Utf8, ValidAndInvalidForms) {
  struct Case { std::string_view text; bool ok; };
  // The refused forms are, in order, a sequence cut short, an overlong one, a surrogate, a value
  // above U+10FFFF and a lone continuation byte.
  const Case cases[] = {
      {"", true}, {"plain", true}, {"\xc3\xa9", true}, {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true}, {"\xc3", false}, {"\xc0\x80", false},
      {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false}, {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.ok) << c.text;
}

TEST(Trim, BothEnds) {
  EXPECT_EQ(trim("  a b \r\n"), "a b");
  EXPECT_EQ(trim("\n"), "");
  EXPECT_EQ(trim(""), "");
}

}  // namespace
}  // namespace quarvel
