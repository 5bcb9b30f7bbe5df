/*
 * Turns a failure reported by the catching wrapper into a log entry and, within a rate limit, a
 * crash record. install_crash_hook stores the identity and folder in one process-wide state before
 * it registers on_failure, so the hook finds them set. Hook, install and removal share one lock,
 * which also guards the counter.
 */
#include "app/crash_hook.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <sstream>

#define BOOST_STACKTRACE_GNU_SOURCE_NOT_REQUIRED
#include <boost/stacktrace.hpp>

#include "app/crash_records.h"
#include "core/catching.h"
#include "core/log.h"

namespace quarvel::app {
namespace {

struct HookState {
  std::mutex lock;  // serialises runs of the hook
  std::string identity;
  std::filesystem::path folder;
  std::chrono::steady_clock::time_point window_start{};
  int written_in_window = 0;
};

HookState& state() {
  static HookState s;
  return s;
}

void on_failure(std::string_view what, std::string_view message) {
  HookState& s = state();
  std::lock_guard g(s.lock);
  std::ostringstream trace;
  trace << boost::stacktrace::stacktrace();
  // The hook runs inside the wrapper's handler: the exception is the current one.
  const std::string text = failure_record_text(s.identity, record_when_text(std::chrono::system_clock::now()), what,
                                               message, trace.str(), failure_location(std::current_exception()));
  log_line(false, "PANIC\n" + text);
  const auto now = std::chrono::steady_clock::now();
  // The window starts with its first record and does not slide: ten failures in two seconds use it
  // up, and the next record can come one minute after that start.
  if (s.written_in_window == 0 || now - s.window_start >= std::chrono::minutes(1)) {
    s.window_start = now;
    s.written_in_window = 0;
  }
  if (s.written_in_window >= kCrashRecordsPerMinute) {
    log_line(false, "crash record not written: too many in the last minute");
    return;
  }
  // Counted before the write, so failed attempts use up the limit too.
  ++s.written_in_window;
  (void)record_crash(s.folder, text);
}

}  // namespace

void install_crash_hook(std::string identity, std::filesystem::path logs_folder) {
  HookState& s = state();
  {
    std::lock_guard g(s.lock);
    s.identity = std::move(identity);
    s.folder = std::move(logs_folder);
    s.written_in_window = 0;
  }
  set_failure_hook(&on_failure);
}

void remove_crash_hook() {
  set_failure_hook(nullptr);
  std::lock_guard g(state().lock);
  state().written_in_window = 0;
}

}  // namespace quarvel::app
