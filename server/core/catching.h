// The catching wrapper around every task, job and thread the server starts:
// an exception ends that piece of work only, is logged, and the server goes
// on serving.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace quarvel {

// The text of a caught exception: what() for a std::exception, else
// "unknown exception".
std::string failure_text(std::exception_ptr e) noexcept;

// Where a panic was raised, "server/core/x.cpp:12:7" (the path from the
// source tree's top), or empty for an exception that carries no location.
std::string failure_location(std::exception_ptr e) noexcept;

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

// The same, and then lets `on_failure` (given the failure's text) tidy up
// after the work it ended; what that throws is reported too.
template <class F, class G>
void run_guarded(std::string_view what, F&& f, G&& on_failure) noexcept {
  try {
    std::forward<F>(f)();
  } catch (...) {
    const auto e = std::current_exception();
    report_failure(what, e);
    run_guarded(what, [&] { on_failure(failure_text(e)); });
  }
}

// Runs `body` (then `on_failure`, when given and needed) inside the wrapper
// on a detached thread of its own. False when the system gives no thread;
// `body` has not run then.
template <class F>
bool spawn_guarded_thread(std::string_view what, F&& body) {
  try {
    std::thread([what = std::string(what), body = std::forward<F>(body)]() mutable { run_guarded(what, body); })
        .detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

template <class F, class G>
bool spawn_guarded_thread(std::string_view what, F&& body, G&& on_failure) {
  try {
    std::thread([what = std::string(what), body = std::forward<F>(body),
                 on_failure = std::forward<G>(on_failure)]() mutable { run_guarded(what, body, on_failure); })
        .detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quarvel
