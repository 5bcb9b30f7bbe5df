#include "core/utf8_lossy.h"

#include <gtest/gtest.h>

namespace quarvel {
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

// Each length at both ends of its range, read back as valid UTF-8.
TEST(Utf8, AppendUtf8AtEveryLengthBoundary) {
  const struct {
    char32_t cp;
    std::string want;
  } cases[] = {
      {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.want) << static_cast<uint32_t>(c.cp);
    EXPECT_EQ(utf8_lossy(out), out);
  }
}

}  // namespace
}  // namespace quarvel
