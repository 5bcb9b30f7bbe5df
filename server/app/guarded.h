// The catching wrapper around every task, job and thread the server starts:
// an exception ends that piece of work only, is logged, and the server goes
// on serving.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace quarvel::app {

// Logs that `what` (a task or thread name) ended with an exception, and
// hands it to the failure hook when one is installed.
void report_failure(std::string_view what, std::exception_ptr e) noexcept;

// The crash-record writer installs itself here once; until then a failure
// is only logged. Called on the failing thread; must not throw.
using FailureHook = void (*)(std::string_view what, std::string_view message);
void set_failure_hook(FailureHook hook) noexcept;

// Runs `f`, catching whatever it throws.
template <class F>
void run_guarded(std::string_view what, F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (...) {
    report_failure(what, std::current_exception());
  }
}

}  // namespace quarvel::app
