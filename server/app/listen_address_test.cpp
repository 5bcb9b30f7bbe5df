#include "app/listen_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quarvel::app {
namespace {

struct Case {
  std::vector<std::string> args;
  std::optional<std::string> env;
  std::string expected;
};

TEST(ListenAddress, CommandLineEnvironmentAndCompletion) {
  const std::vector<Case> cases = {
      {{}, std::nullopt, "127.0.0.1:4911"},
      {{"--listen", "5000"}, std::nullopt, "127.0.0.1:5000"},
      {{"--listen=5000"}, std::nullopt, "127.0.0.1:5000"},
      {{}, " \t8080 \n", "127.0.0.1:8080"},
      {{"--listen=0.0.0.0"}, std::nullopt, "0.0.0.0:4911"},
      {{"--listen", "10.1.2.3:80"}, std::nullopt, "10.1.2.3:80"},
      {{"--listen=::1"}, std::nullopt, "[::1]:4911"},
      {{"--listen=::"}, std::nullopt, "[::]:4911"},
      {{"--listen=[::1]"}, std::nullopt, "[::1]:4911"},
      {{"--listen=[::1]:5000"}, std::nullopt, "[::1]:5000"},
      // An empty option value does not fall back to the environment.
      {{"--listen="}, "9000", "127.0.0.1:4911"},
      // A trailing "--listen" drops an earlier value.
      {{"--listen=1.2.3.4:80", "--listen"}, "9000", "127.0.0.1:9000"},
      {{"--listen=1.2.3.4:80", "--listen"}, std::nullopt, "127.0.0.1:4911"},
      // The value after "--listen" is taken whatever it looks like.
      {{"--listen", "--listen=1.2.3.4:80"}, std::nullopt, "--listen=1.2.3.4:80"},
      {{"--listen=1.1.1.1:1", "--listen=2.2.2.2:2"}, std::nullopt, "2.2.2.2:2"},
      {{"--listen=65536"}, std::nullopt, "65536:4911"},
      {{"--listen=+80"}, std::nullopt, "127.0.0.1:+80"},
      {{"--listen=+"}, std::nullopt, "+:4911"},
      {{"--listen=-80"}, std::nullopt, "-80:4911"},
      {{"--listen=00080"}, std::nullopt, "127.0.0.1:00080"},
      {{"--listen=0"}, std::nullopt, "127.0.0.1:0"},
      {{"--listen=localhost"}, std::nullopt, "localhost:4911"},
      {{"--LISTEN=5000", "-listen", "5001", "x"}, std::nullopt, "127.0.0.1:4911"},
      {{"--listen"}, "7000", "127.0.0.1:7000"},
      // A "[" without "]" is treated like an unbracketed text.
      {{"--listen=[::1"}, std::nullopt, "[[::1]:4911"},
      {{"--listen=[1.2.3.4"}, std::nullopt, "[1.2.3.4:4911"},
      {{"--listen=  "}, "9000", "127.0.0.1:4911"},
      // Unicode white space (no-break space, ideographic space) is trimmed.
      {{"--listen=\xC2\xA0" "6000\xE3\x80\x80"}, std::nullopt, "127.0.0.1:6000"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(listen_address(c.args, c.env), c.expected) << shown << " env=" << c.env.value_or("(unset)");
  }
}

TEST(ListenAddress, TrimLeavesInnerAndNonSpaceBytes) {
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x83 a b \xE2\x80\xA8"), "a b");
  // U+200B (zero width space) is not White_Space.
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");
  EXPECT_EQ(trim_unicode_space("\xC2\x85"), "");
}

}  // namespace
}  // namespace quarvel::app
