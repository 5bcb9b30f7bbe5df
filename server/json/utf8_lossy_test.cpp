#include "json/utf8_lossy.h"

#include <gtest/gtest.h>

namespace quarvel::json {
namespace {

TEST(Utf8Lossy, MaximalInvalidSequencesBecomeOneReplacement) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain/path", "plain/path"},
      {"\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"a\xE2\x80", "a" + R},               // truncated sequence: one replacement
      {"\xE2\x80" "x", R + "x"},
      {"\xED\xA0\x80", R + R + R},          // a surrogate: every byte on its own
      {"\xC0\xAF", R + R},                  // overlong
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\xF0\x9F\x98", R},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quarvel::json
