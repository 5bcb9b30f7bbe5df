#include "runtime/runtime_handle.h"

#include "core/catching.h"
#include "runtime/runtime.h"

namespace quarvel {

RuntimeHandle RuntimeHandle::of(Runtime& runtime, std::string job_name) {
  RuntimeHandle h;
  h.spawn_blocking = [&runtime, job_name = std::move(job_name)](std::function<void()> job) {
    runtime.spawn_blocking(job_name, std::move(job));
  };
  h.executor = runtime.io().get_executor();
  return h;
}

bool spawn_blocking_job(const RuntimeHandle* runtime, std::function<void()> job) {
  if (runtime && runtime->spawn_blocking) {
    runtime->spawn_blocking(std::move(job));
    return true;
  }
  return spawn_guarded_thread("workspace job", std::move(job));
}

}  // namespace quarvel
