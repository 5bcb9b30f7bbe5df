#include <gtest/gtest.h>

#include "app/probe.h"

namespace quarvel::app {
namespace {

// Whether a peer's first message makes it one of ours: only a strict JSON
// object whose last "type" is the string "server_info" counts.
TEST(ServerInfoCheck, FirstMessages) {
  struct Case {
    std::string text;
    bool ours;
  };
  const Case cases[] = {
      {R"({"type":"server_info"})", true},
      {" \n{ \"a\" : [1, -2.5e+3, {\"type\":\"x\"}, true, null] , \"type\" : \"server_info\" }\t", true},
      {R"({"type":"x","type":"server_info"})", true},
      {R"({"type":"server_info","type":"x"})", false},
      {R"({"type":"server_info","type":1})", false},
      {R"({"type":"server_\u0069nfo"})", true},
      {R"({"other":1})", false},
      {R"({})", false},
      {R"({"type":"server_info",})", false},
      {R"({"type":"server_info"} {})", false},
      {R"({"a":01,"type":"server_info"})", false},
      {R"({"a":tru,"type":"server_info"})", false},
      {R"("server_info")", false},
      {"", false},
      {"{\"type\":\"server_info\",\"x\":\"\xFF\"}", false},
      {"{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"type\":\"server_info\"}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_server_info_message(true, c.text), c.ours) << c.text.substr(0, 80);
  EXPECT_FALSE(is_server_info_message(false, R"({"type":"server_info"})"));
}

}  // namespace
}  // namespace quarvel::app
