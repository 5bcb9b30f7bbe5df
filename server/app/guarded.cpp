/*
 * Turns a caught exception into a log line and, if installed, a call of the failure hook.
 */
#include "app/guarded.h"

#include <atomic>
#include <string>

#include "core/log.h"

namespace quarvel::app {
namespace {
std::atomic<FailureHook> g_hook{nullptr};
}

void set_failure_hook(FailureHook hook) noexcept { g_hook.store(hook); }

void report_failure(std::string_view what, std::exception_ptr e) noexcept {
  try {
    std::string message = "unknown exception";
    try {
      // An exception_ptr gives up its message only when rethrown; a null one keeps the default
      // text.
      if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      message = ex.what();
    } catch (...) {
    }
    // Logged first, so the line exists whatever the hook does.
    log_line(false, fmt::format("{} failed: {}", what, message));
    if (FailureHook hook = g_hook.load()) hook(what, message);
  } catch (...) {
    // Reporting must never take the server down with it.
  }
}

}  // namespace quarvel::app
