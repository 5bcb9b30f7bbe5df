/*
 * Looks up "type" at the top level of many JSON texts and compares the result with a table, then
 * does the same for one extremely nested text. An empty optional covers an absent member, a value
 * that is not a string, and a text that is not valid JSON.
 */
#include "app/json_peek.h"

#include <gtest/gtest.h>

namespace quarvel::app {
namespace {

TEST(JsonPeek, TopLevelStringMember) {
  struct Case {
    const char* text;
    std::optional<std::string> type;
  };
  // Of duplicate keys the last decides even when it is no string: "a" then 1 gives nothing, not
  // "a".
  const Case cases[] = {
      {R"({"type":"server_info"})", "server_info"},
      {" \n{ \"a\" : [1, -2.5e+3, {\"type\":\"x\"}, true, null] , \"type\" : \"t\" }\t", "t"},
      {R"({"type":"a","type":"b"})", "b"},
      {R"({"type":"a","type":1})", std::nullopt},
      {R"({"type":"\u00e9\ud83d\ude00\n"})", "\xC3\xA9\xF0\x9F\x98\x80\n"},
      {R"({"type":"\ud83d"})", std::nullopt},
      {R"({"other":1})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"type":"x",})", std::nullopt},
      {R"({"type":"x"} {})", std::nullopt},
      {R"({"a":01,"type":"x"})", std::nullopt},
      {R"({"a":1.,"type":"x"})", std::nullopt},
      {R"({"a":tru,"type":"x"})", std::nullopt},
      {"{\"type\":\"a\tb\"}", std::nullopt},
      {R"("type")", std::nullopt},
      {"", std::nullopt},
      {"{\"type\":\"\xFF\"}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(top_level_string_member(c.text, "type"), c.type) << c.text;
}

TEST(JsonPeek, DeepNestingIsRefusedNotOverflowed) {
  // The brackets balance and a proper "type" follows, so depth is the reason for the refusal.
  std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"type\":\"x\"}";
  EXPECT_EQ(top_level_string_member(deep, "type"), std::nullopt);
}

}  // namespace
}  // namespace quarvel::app
