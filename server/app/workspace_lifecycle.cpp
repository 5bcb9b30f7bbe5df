/*
 * Handles the end of a workspace's use: a client leaving, an explicit close and the server's stop,
 * and also tells whether a device is busy. A client leaving never removes the workspace;
 * `close_workspace` takes it out of the registry.
 */
#include "app/workspace_lifecycle.h"

#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "workspace/workspace_facts.h"

namespace quarvel::app {

std::filesystem::path autosave_path(const std::filesystem::path& autosave_dir, uint64_t id) {
  return autosave_dir / fmt::format("ws-{}.quarv", id);
}

uint64_t lower_client_count(Workspace& ws) { return ws.detach_client(); }

void release_workspace(std::shared_ptr<Workspace> ws) {
  if (!ws) return;
  if (lower_client_count(*ws) == 0) {
    log_line(false, fmt::format("workspace {} orphaned (device {}){}", ws->id, device_key(*ws),
                                ws->capture().is_capturing() ? " — capture still running, kept alive" : ""));
  }
}

bool close_workspace(WorkspaceRegistry& registry, const std::filesystem::path& autosave_dir, uint64_t id) {
  // Taking it out comes first, so a repeated close finds nothing and returns false.
  std::shared_ptr<Workspace> ws = registry.remove(id);
  if (!ws) return false;
  std::error_code ignored;
  // A failed delete is ignored and does not keep the workspace from closing.
  std::filesystem::remove(autosave_path(autosave_dir, id), ignored);
  ws->close();
  log_line(false, fmt::format("workspace {} closed (device {})", id, device_key(*ws)));
  return true;
}

bool stop_workspaces(const WorkspaceRegistry& registry, std::chrono::milliseconds deadline) {
  const auto all = registry.snapshot();
  // All are told to stop before any is waited for, so they wind down side by side.
  for (const auto& ws : all) ws->stop_work();
  const auto until = std::chrono::steady_clock::now() + deadline;
  bool ended = true;
  for (const auto& ws : all) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The deadline is shared: of 500 ms, if the first gate takes 400, the next gets at most 100.
    // `close` stands left of `&&` so that it runs even after an earlier failure.
    ended = ws->gate().close(std::max(left, std::chrono::milliseconds(0))) && ended;
  }
  return ended;
}

std::optional<std::string> device_busy_reason(const WorkspaceRegistry& registry, std::string_view serial) {
  for (const auto& ws : registry.snapshot()) {
    std::optional<std::string> s = device_serial(*ws);
    // Workspaces without a serial never match, not even an empty one.
    if (!s || *s != serial) continue;
    if (ws->capture().device_updating()) return std::string(kDeviceUpdatingText);
    if (ws->capture().is_capturing()) return std::string(kDeviceCapturingText);
  }
  return std::nullopt;
}

}  // namespace quarvel::app
