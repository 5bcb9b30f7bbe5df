// quarvel-server: builds the runtime and drives the server's main body on the
// main thread.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "runtime/runtime.h"
#include "app/command_line.h"
#include "app/serve.h"
#include "core/catching.h"
#include "core/log.h"
#include "session/connection_task.h"

namespace {

constexpr int kExitMainFailed = 101;

[[noreturn]] void on_terminate() {
  quarvel::report_failure("main", std::current_exception());
  quarvel::flush_log();
  std::fflush(nullptr);
  std::_Exit(kExitMainFailed);
}

// The usage, the version, or a refused command line; none when a server is asked for.
std::optional<int> answer_command_line(int argc, char** argv) {
  using quarvel::app::CommandLineAsk;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto line = quarvel::app::read_command_line(args);
  switch (line.ask) {
    case CommandLineAsk::serve:
      return std::nullopt;
    case CommandLineAsk::help:
      quarvel::log_line(true, quarvel::app::usage_text());
      break;
    case CommandLineAsk::version:
      quarvel::log_line(true, quarvel::app::version_line());
      break;
    case CommandLineAsk::refuse:
      quarvel::log_line(false, fmt::format("quarvel-server: unknown option \"{}\"\n\n{}", line.bad_argument,
                                           quarvel::app::usage_text()));
      quarvel::flush_log();
      return quarvel::app::kUsageExitCode;
  }
  quarvel::flush_log();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  // Answered before the runtime exists: nothing listens, nothing is written.
  if (auto code = answer_command_line(argc, argv)) return *code;
  // A peer that goes away mid-write is a socket error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  auto runtime = quarvel::Runtime::build();
  if (!runtime) {
    quarvel::log_info("Failed building the Runtime: {}", runtime.error());
    quarvel::flush_log();
    return kExitMainFailed;
  }
  try {
    quarvel::app::serve(**runtime, argc, argv, quarvel::session::start_connection);
  } catch (...) {
    quarvel::report_failure("main", std::current_exception());
    quarvel::flush_log();
    std::fflush(nullptr);
    std::_Exit(kExitMainFailed);
  }
  (*runtime)->shut_down();
  // The logger's thread is joined here; static destructors that log after
  // this write their lines at once.
  quarvel::shutdown_log();
  return 0;
}
