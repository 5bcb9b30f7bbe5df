/*
 * Creates workspaces and holds small parts of their life cycle: the closing message, file job
 * tickets and the client count. They have to be owned by a shared pointer, as create makes them,
 * because io_job_ticket calls shared_from_this.
 */
#include "workspace/workspace.h"

#include "workspace/ws_messages.h"

namespace quarvel {

Workspace::Workspace(Private, EnvironmentRef env, uint64_t id, WorkspaceDevice device, uint64_t sample_rate,
                     uint64_t requested_samples)
    : WorkspaceParts(std::move(env), std::move(device), CaptureGeometry{sample_rate, requested_samples}), id(id) {}

std::shared_ptr<Workspace> Workspace::create(EnvironmentRef env, uint64_t id, WorkspaceDevice device,
                                             uint64_t sample_rate, uint64_t requested_samples) {
  if (!env) env = std::make_shared<const WorkspaceEnvironment>();
  return std::make_shared<Workspace>(Private{}, std::move(env), id, std::move(device), sample_rate,
                                     requested_samples);
}

void Workspace::announce_closed() { send(workspace_closed_message(id)); }

std::shared_ptr<IoTicket> Workspace::io_job_ticket() {
  // The deleter holds the workspace, so the jobs the ticket was built on outlive it.
  return std::shared_ptr<IoTicket>(new IoTicket(jobs()), [self = shared_from_this()](IoTicket* t) { delete t; });
}

uint64_t Workspace::detach_client() {
  uint64_t v = clients_.load();
  // A failed exchange reloads v, so the test sees the current count and 0 never wraps.
  while (v > 0 && !clients_.compare_exchange_weak(v, v - 1)) {
  }
  return v > 0 ? v - 1 : 0;
}

}  // namespace quarvel
