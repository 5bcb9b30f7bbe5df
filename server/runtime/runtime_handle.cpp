/*
 * Builds a handle that forwards blocking jobs to a runtime under one fixed name and exposes its
 * context's executor.
 */
#include "runtime/runtime_handle.h"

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

}  // namespace quarvel
