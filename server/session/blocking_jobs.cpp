/*
 * Hands work to the blocking pool, or runs a file operation inside a job already there, with a
 * pass of the server's gate held meanwhile. Exceptions stop here: they are reported and turned
 * into a fallback call or an error text.
 */
#include "session/blocking_jobs.h"
#include "workspace/workspace_messages.h"

#include <fmt/format.h>

namespace quarvel::session {

const char* job_failure_text(JobFailure f) {
  switch (f) {
    case JobFailure::kPanicked: return "the job panicked; see the server output";
    case JobFailure::kRefused: return "the server is stopping";
  }
  return "the job failed";
}

void log_refused(std::string_view name) { log_info("{} refused: the server is stopping", name); }

bool detach_job(Runtime& runtime, Gate& gate, std::string name, std::function<void(const std::stop_token&)> job,
                std::function<void()> on_panic) {
  std::optional<Gate::Pass> entered = gate.enter();
  if (!entered) {
    log_refused(name);
    return false;
  }
  // Shared, so that the closure can be copied while its copies hold one and the same pass.
  auto pass = std::make_shared<Gate::Pass>(std::move(*entered));
  runtime.spawn_blocking(name, [pass, name, job = std::move(job), on_panic = std::move(on_panic)] {
    try {
      job(pass->token());
    } catch (...) {
      report_failure(name, std::current_exception());
      // Runs with the pass still held, so closing the gate waits for the fallback too.
      if (on_panic) on_panic();
    }
  });
  return true;
}

bool run_io_job(Gate& gate, Workspace& ws, std::string_view name, std::string_view path,
                const std::function<IoOutcome(const std::stop_token&)>& op) {
  IoOutcome outcome;
  if (std::optional<Gate::Pass> pass = gate.enter()) {
    try {
      outcome = op(pass->token());
    } catch (...) {
      report_failure(name, std::current_exception());
      outcome = fmt::format("the {} panicked; see the server output", name);
    }
  } else {
    outcome = job_failure_text(JobFailure::kRefused);
  }
  // Reached after success, failure and refusal alike, so clients waiting for io_done get one in
  // each case.
  finish_io(ws, name, path, outcome);
  return !outcome.has_value();
}

}  // namespace quarvel::session
