#include "session/blocking_jobs.h"

#include <fmt/format.h>

namespace quarvel::session {

void detach_job(Runtime& runtime, std::string name, std::function<void()> job, std::function<void()> on_panic) {
  runtime.spawn_blocking(name, [name, job = std::move(job), on_panic = std::move(on_panic)] {
    try {
      job();
    } catch (...) {
      report_failure(name, std::current_exception());
      if (on_panic) on_panic();
    }
  });
}

bool run_io_job(Workspace& ws, std::string_view name, std::string_view path, const std::function<IoOutcome()>& op) {
  IoOutcome outcome;
  try {
    outcome = op();
  } catch (...) {
    report_failure(name, std::current_exception());
    outcome = fmt::format("the {} panicked; see the server output", name);
  }
  ws.finish_io(name, path, outcome);
  return !outcome.has_value();
}

}  // namespace quarvel::session
