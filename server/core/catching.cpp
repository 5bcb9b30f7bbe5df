#include "core/catching.h"

#include <atomic>

#include "core/log.h"
#include "core/panic.h"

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

std::string failure_location(std::exception_ptr e) noexcept {
  try {
    try {
      if (e) std::rethrow_exception(e);
    } catch (const ContractViolation& v) {
      std::string_view file = v.where().file_name();
      // The compiler may have been given a full path: keep it from the
      // source tree's top folders on, so no build machine path shows.
      for (std::string_view top : {"server/", "platform/", "desktop/"})
        if (size_t at = file.rfind(top); at != std::string_view::npos && (at == 0 || file[at - 1] == '/')) {
          file.remove_prefix(at);
          break;
        }
      return fmt::format("{}:{}:{}", file, v.where().line(), v.where().column());
    } catch (...) {
    }
    return {};
  } catch (...) {
    return {};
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
