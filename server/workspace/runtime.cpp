/*
 * Passes a blocking job to the runtime's pool function, or to a guarded thread when that function
 * is unset.
 */
#include "workspace/runtime.h"

#include "core/catching.h"

namespace quarvel {

bool spawn_blocking_job(std::function<void()> job) {
  auto rt = WorkspaceRuntimeSlot::get();
  if (rt && rt->spawn_blocking) {
    rt->spawn_blocking(std::move(job));
    return true;
  }
  return spawn_guarded_thread("workspace job", std::move(job));
}

}  // namespace quarvel
