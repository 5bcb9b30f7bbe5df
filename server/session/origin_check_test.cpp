/*
 * Checks how the allowed list is parsed and which sets of Origin values are served.
 */
#include "session/origin_check.h"

#include <gtest/gtest.h>

namespace quarvel::session {
namespace {

TEST(OriginCheck, AllowedList) {
  EXPECT_EQ(allowed_origins(std::nullopt), std::vector<std::string>{"quarvel://app"});
  // The commas give four entries: two addresses with blanks around one, an empty one and a single
  // blank. The last two vanish.
  EXPECT_EQ(allowed_origins(" http://localhost:5173 ,,http://127.0.0.1:8080, "),
            (std::vector<std::string>{"quarvel://app", "http://localhost:5173", "http://127.0.0.1:8080"}));
}

TEST(OriginCheck, Verdicts) {
  const auto allowed = allowed_origins("http://localhost:5173");
  struct Case {
    std::vector<std::string_view> origins;
    bool served;
  };
  // An empty value differs from no field at all and is refused. So are a trailing slash and other
  // letter case, since nothing is normalised beyond blanks.
  const Case cases[] = {
      {{}, true},  // native clients send none
      {{"quarvel://app"}, true},
      {{"http://localhost:5173"}, true},
      {{"https://evil.example"}, false},
      {{"null"}, false},
      {{""}, false},
      {{"http://localhost:5173/"}, false},
      {{"QUARVEL://APP"}, false},
      {{"quarvel://app", "quarvel://app"}, false},  // two Origin fields are refused
  };
  for (const auto& c : cases) EXPECT_EQ(origin_allowed(c.origins, allowed), c.served) << c.origins.size();
}

}  // namespace
}  // namespace quarvel::session
