// What the desktop program's command line asks for before a window opens:
// the usage, the version, or the program (with a workspace file to open).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quarvel::desktop {

enum class CommandLineAsk { run, help, version, refuse };

struct CommandLine {
  CommandLineAsk ask = CommandLineAsk::run;
  std::string bad_argument;  // set when refused
};

// `args` are the arguments after the program name, once GTK took its own.
// Anything not an option is a file for the page to open.
CommandLine read_command_line(std::span<const std::string> args);

std::string usage_text();
// "quarvel 6.0.19"
std::string version_line(std::string_view version);

inline constexpr int kUsageExitCode = 2;

}  // namespace quarvel::desktop
