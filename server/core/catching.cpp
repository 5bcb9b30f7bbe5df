#include "core/catching.h"

#include <atomic>

#include "core/log.h"

namespace quarvel {
namespace {
std::atomic<FailureHook> g_hook{nullptr};
}

void set_failure_hook(FailureHook hook) noexcept { g_hook.store(hook); }

std::string failure_text(std::exception_ptr e) noexcept {
  try {
    try {
      if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      return ex.what();
    } catch (...) {
    }
    return "unknown exception";
  } catch (...) {
    return {};  // the text itself could not be made
  }
}

void report_failure(std::string_view what, std::exception_ptr e) noexcept {
  try {
    const std::string message = failure_text(e);
    log_line(false, fmt::format("{} failed: {}", what, message));
    // What led up to the failure is written before any crash record is.
    flush_log();
    if (FailureHook hook = g_hook.load()) hook(what, message);
  } catch (...) {
    // Reporting must never take the server down with it.
  }
}

}  // namespace quarvel
