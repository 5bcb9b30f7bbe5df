/*
 * Sorts the arguments in one pass from left to right and supplies the texts for the usage and
 * version answers. The first of help and version wins, but an unknown option before "--" overrides
 * either.
 */
#include "desktop/core/command_line.h"

namespace quarvel::desktop {

CommandLine read_command_line(std::span<const std::string> args) {
  CommandLine out;
  bool options_end = false;
  for (const std::string& a : args) {
    // An empty argument and a lone "-" count as files, as does everything after "--".
    if (options_end || a.empty() || a[0] != '-' || a == "-") continue;  // a file
    if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      // Only the first request is kept, so "--version --help" stays version. The loop goes on,
      // because a later unknown option must still be refused.
      if (out.ask == CommandLineAsk::run) out.ask = CommandLineAsk::help;
    } else if (a == "--version") {
      if (out.ask == CommandLineAsk::run) out.ask = CommandLineAsk::version;
    } else {
      return {CommandLineAsk::refuse, a};
    }
  }
  return out;
}

std::string usage_text() {
  // The text has no newline at its end; whoever prints it adds one.
  return R"(usage: quarvel [FILE.quarv]
       quarvel --help | --version

Opens the Quarvel window and starts its own quarvel-server; a workspace file
named on the command line is opened in it (in the running window when one
already uses the data folder).

options:
  --help, -h   print this text and end
  --version    print the version and end
  (and GTK's own options, such as --display)

environment:
  QUARVEL_DATA_DIR     the data folder, shared with the server it starts
                       (default: data beside the program when portable.txt lies
                       there, else $XDG_DATA_HOME/Morvane/Quarvel-v6)
  The server it starts reads the rest of the environment as its own
  (quarvel-server --help).)";
}

std::string version_line(std::string_view version) { return "quarvel " + std::string(version); }

}  // namespace quarvel::desktop
