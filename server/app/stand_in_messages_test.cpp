/*
 * Compares each message builder's whole output with the exact text expected, key order included.
 */
#include "app/stand_in_messages.h"

#include <gtest/gtest.h>

namespace quarvel::app {
namespace {

TEST(StandInMessages, Texts) {
  struct Case {
    std::string got, expected;
  };
  // The first case spells out the build constants and must change with them. The last shows that
  // 0x1f is escaped while 0x7f and UTF-8 bytes pass unchanged.
  const Case cases[] = {
      {server_info_text(),
       R"({"type":"server_info","protocol":8,"version":"6.0.19","commit":"cd25eab-dirty","date":"2026-10-03","script_api":3,"sdk":"0.2.8"})"},
      {error_text(std::nullopt, "c", "m"), R"({"type":"error","id":null,"code":"c","message":"m"})"},
      {error_text(4294967295u, "c", "m"), R"({"type":"error","id":4294967295,"code":"c","message":"m"})"},
      {script_file_access_request_text("a.js", "/x/\"y\"\\z\n\t\x1f\x7f\xC3\xA9"),
       "{\"type\":\"script_file_access_request\",\"file_name\":\"a.js\",\"path\":\"/x/\\\"y\\\"\\\\z\\n\\t\\u001f\x7f\xC3\xA9\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace quarvel::app
