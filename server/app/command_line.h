// What the server's command line asks for before anything starts: the usage,
// the version, or a server. The listen address itself is read by
// listen_address.h; this only tells its options from ones it does not know.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quarvel::app {

enum class CommandLineAsk { serve, help, version, refuse };

struct CommandLine {
  CommandLineAsk ask = CommandLineAsk::serve;
  std::string bad_argument;  // set when refused
};

// `args` are the arguments after the program name.
CommandLine read_command_line(std::span<const std::string> args);

// The options and environment variables the server reads.
std::string usage_text();

// The banner's version line: "quarvel-server 6.0.19 (commit date) — protocol v8".
std::string version_line();

// Exit code of a command line that cannot be served.
inline constexpr int kUsageExitCode = 2;

}  // namespace quarvel::app
