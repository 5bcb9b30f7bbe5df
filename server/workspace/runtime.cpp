#include "workspace/runtime.h"

#include <thread>

namespace quarvel {

void spawn_blocking_job(std::function<void()> job) {
  auto rt = WorkspaceRuntimeSlot::get();
  if (rt && rt->spawn_blocking) {
    rt->spawn_blocking(std::move(job));
    return;
  }
  std::thread(std::move(job)).detach();
}

}  // namespace quarvel
