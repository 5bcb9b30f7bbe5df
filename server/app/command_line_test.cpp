/*
 * Checks how arguments become an ask and that the usage text names the main options and variables.
 * The first test runs a table of argument lists through read_command_line; the second only
 * searches the usage text.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::app {
namespace {

// `bad` is the argument expected back on a refusal and empty for the other asks.
struct Case {
  std::vector<std::string> args;
  CommandLineAsk ask;
  std::string bad;
};

TEST(CommandLine, TellsTheListenOptionFromOnesItDoesNotKnow) {
  // Refusals include options that differ only in case, a single dash or an extra letter, as the
  // match is exact.
  const std::vector<Case> cases = {
      {{}, CommandLineAsk::serve, ""},
      {{"--listen", "127.0.0.1:5000"}, CommandLineAsk::serve, ""},
      {{"--listen=5000"}, CommandLineAsk::serve, ""},
      {{"--listen="}, CommandLineAsk::serve, ""},
      // The value after --listen is never read as an option, and a missing one is the listen rule's.
      {{"--listen", "--help"}, CommandLineAsk::serve, ""},
      {{"--listen"}, CommandLineAsk::serve, ""},
      {{"--help"}, CommandLineAsk::help, ""},
      {{"-h"}, CommandLineAsk::help, ""},
      {{"--version"}, CommandLineAsk::version, ""},
      {{"--listen", "5000", "--version"}, CommandLineAsk::version, ""},
      {{"--version", "--help"}, CommandLineAsk::version, ""},
      {{"--port", "5000"}, CommandLineAsk::refuse, "--port"},
      {{"--LISTEN", "5000"}, CommandLineAsk::refuse, "--LISTEN"},
      {{"-listen=5000"}, CommandLineAsk::refuse, "-listen=5000"},
      {{"--listenx"}, CommandLineAsk::refuse, "--listenx"},
      {{"5000"}, CommandLineAsk::refuse, "5000"},
      // An unknown option is refused even beside --help: nothing it asked for is guessed.
      {{"--help", "--bogus"}, CommandLineAsk::refuse, "--bogus"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    // A failure shows the arguments of its case; the trace ends with each turn of the loop.
    SCOPED_TRACE(shown);
    const auto line = read_command_line(c.args);
    // EXPECT instead of ASSERT, so a wrong ask hides neither the second check nor the later cases.
    EXPECT_EQ(line.ask, c.ask);
    EXPECT_EQ(line.bad_argument, c.bad);
  }
}

// A plain substring search over a fixed list: a new option is covered only once its name is added
// here.
TEST(CommandLine, UsageNamesTheOptionAndTheEnvironment) {
  const std::string usage = usage_text();
  for (const char* name : {"--listen", "--help", "--version", "QUARVEL_LISTEN", "QUARVEL_DATA_DIR",
                           "QUARVEL_ALLOWED_ORIGINS", "QUARVEL_SCRIPTS_DIR", "QUARVEL_PRODUCTION"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace quarvel::app
