/*
 * Checks the header reader on short literal scripts: field values with their fallback, capability
 * detection, the digest and Unicode trimming. The cases work on strings in memory, share no state
 * and can run in any order.
 */
#include "scriptlib/script_header.h"

#include <gtest/gtest.h>

namespace quarvel::scriptlib {
namespace {

// Only the name has a fallback; the other fields stay empty when their markers are missing.
TEST(ScriptHeader, NoHeaderFallsBackToFileName) {
  ScriptInfo info = read_script_header("plain.js", "var x = 1;");
  EXPECT_EQ(info.name, "plain.js");
  EXPECT_EQ(info.version, "");
  EXPECT_EQ(info.author, "");
  EXPECT_EQ(info.description, "");
  EXPECT_EQ(info.help_url, "");
  EXPECT_EQ(info.release_notes, "");
  EXPECT_FALSE(info.origin);
  EXPECT_FALSE(info.file_access);
}

// The author is wrapped in a no-break space and an ideographic space, so trimming has to go beyond
// ASCII. The lower-case tag and the second NAME must not change the name, and the line break
// inside the description must survive.
TEST(ScriptHeader, ValuesAreTrimmedFirstOccurrenceWinsAndCaseMatters) {
  const std::string text =
      "/* Protocol meta info:\n<VERSION>1.2</VERSION>\n<NAME>  UART decoder \n</NAME>\n"
      "<AUTHOR_NAME>\xC2\xA0" "Ann\xE3\x80\x80</AUTHOR_NAME><name>lower</name>\n<NAME>second</NAME>\n"
      "<DESCRIPTION>two\nlines</DESCRIPTION><HELP_URL>https://x/</HELP_URL><RELEASE_NOTES>n</RELEASE_NOTES>*/";
  ScriptInfo info = read_script_header("u.js", text);
  EXPECT_EQ(info.name, "UART decoder");
  EXPECT_EQ(info.version, "1.2");
  EXPECT_EQ(info.author, "Ann");
  EXPECT_EQ(info.description, "two\nlines");
  EXPECT_EQ(info.help_url, "https://x/");
  EXPECT_EQ(info.release_notes, "n");
}

TEST(ScriptHeader, NameWithoutClosingMarkerIsEmpty) {
  EXPECT_EQ(read_script_header("a.js", "<NAME>open only").name, "a.js");
  // The only closing marker stands before the opening one, so it does not count.
  EXPECT_EQ(header_value("</NAME> before <NAME>x", "NAME"), "");
  EXPECT_EQ(header_value("<NAME>   </NAME>", "NAME"), "");
}

TEST(ScriptHeader, Capabilities) {
  struct Case {
    const char* text;
    ScriptCaps caps;
  };
  // These pin how loose the search is: an em space or a line break may stand around the name,
  // "function" may touch it, and a builder name counts even in a comment. A call without
  // "function", or a word between name and bracket, does not match.
  const Case cases[] = {
      {"function   on_decode_signals   (s) {}", {.decode = true}},
      {"function\xE2\x80\x83on_decode_signals\n(s) {}", {.decode = true}},
      {"functionon_decode_signals() {}", {.decode = true}},
      {"x = on_decode_signals(1);", {}},
      {"// on_build_signals only in a comment", {.builder = true}},
      {"new Quarvel.BuilderObject()", {.builder_object = true}},
      {"function on_build_trigger(){}", {.trigger = true}},
      {"function on_build_demo_signals (){}", {.demo = true}},
      {"function on_pattern_generate(){}", {.pattern = true}},
      {"function on_pattern_generate x(){}", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_capabilities(c.text), c.caps) << c.text;
}

TEST(ScriptHeader, Sha1OfText) {
  // The published SHA-1 test vector for "abc".
  EXPECT_EQ(sha1_hex(sha1_of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(read_script_header("a.js", "abc").sha1, sha1_of("abc"));
}

TEST(ScriptHeader, TrimUnicodeKeepsInnerTextAndBrokenBytes) {
  EXPECT_EQ(trim_unicode(" \t\xE2\x80\xA8x y\xC2\x85\n"), "x y");
  // E2 announces three bytes but only two are there, so the text comes back unchanged.
  EXPECT_EQ(trim_unicode("\xE2\x80"), "\xE2\x80");
  EXPECT_EQ(trim_unicode(""), "");
}

}  // namespace
}  // namespace quarvel::scriptlib
