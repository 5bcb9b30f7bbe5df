// quarvel-server: builds the runtime and drives the server's main body on the
// main thread.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "runtime/runtime.h"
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

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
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
