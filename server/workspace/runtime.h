// Where the workspace runs its blocking jobs (capture starts) and its
// asynchronous tasks (capture status loops). The server installs its runtime
// at start-up; without one, jobs and loops get plain threads of their own.
#pragma once

#include <functional>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "core/service_slot.h"

namespace quarvel {

struct WorkspaceRuntime {
  std::function<void(std::function<void()>)> spawn_blocking;  // the blocking pool
  std::optional<boost::asio::any_io_executor> executor;        // timers of the status loops
};

using WorkspaceRuntimeSlot = ServiceSlot<const WorkspaceRuntime>;

// Runs the job on the blocking pool, or on a thread of its own. False when
// no thread could be had: the job will not run.
bool spawn_blocking_job(std::function<void()> job);

}  // namespace quarvel
