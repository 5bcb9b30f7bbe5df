/*
 * Runs read_command_line over a table of argument lists and compares both the request and the
 * refused argument.
 */
#include "desktop/core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel::desktop {
namespace {

struct Case {
  std::vector<std::string> args;
  CommandLineAsk ask;
  // Empty unless `ask` is refuse.
  std::string bad;
};

TEST(DesktopCommandLine, FilesRunOptionsAnswerUnknownOnesAreRefused) {
  // The mixed rows fix the precedence: a file beside "-h" does not cancel help, "--version" before
  // "--help" wins, and "--bogus" is refused even after "--help". "--odd-name.quarv" passes only
  // because "--" comes before it.
  const std::vector<Case> cases = {
      {{}, CommandLineAsk::run, ""},
      {{"capture.quarv"}, CommandLineAsk::run, ""},
      {{"notes.txt"}, CommandLineAsk::run, ""},  // not a workspace: the page ignores it, as before
      {{"-"}, CommandLineAsk::run, ""},
      {{"--", "--odd-name.quarv"}, CommandLineAsk::run, ""},
      {{"--help"}, CommandLineAsk::help, ""},
      {{"-h", "capture.quarv"}, CommandLineAsk::help, ""},
      {{"--version"}, CommandLineAsk::version, ""},
      {{"--version", "--help"}, CommandLineAsk::version, ""},
      {{"--fullscreen"}, CommandLineAsk::refuse, "--fullscreen"},
      {{"capture.quarv", "-x"}, CommandLineAsk::refuse, "-x"},
      {{"--help", "--bogus"}, CommandLineAsk::refuse, "--bogus"},
  };
  for (const auto& c : cases) {
    // Joined into one string so that a failure names the argument list it came from.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const auto line = read_command_line(c.args);
    EXPECT_EQ(line.ask, c.ask);
    EXPECT_EQ(line.bad_argument, c.bad);
  }
}

}  // namespace
}  // namespace quarvel::desktop
