// How connections let go of workspaces, how a workspace is closed, and the
// check that refuses device commands while a workspace drives the device.
//
// Written over the workspace type so they serve the workspace object of
// server/workspace/ once it is merged; what they use of it:
//   ws.id                  u64
//   ws.clients             std::atomic of an unsigned integer
//   ws.device_cancel       atomic flag (store)
//   ws.device_updating     atomic flag (load)
//   ws.device_key()        text
//   ws.device_serial()     optional text (none for demo and file workspaces)
//   ws.is_capturing()      bool
//   ws.stop_capture()
//   ws.announce_closed()
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "app/workspace_registry.h"
#include "core/log.h"

namespace quarvel::app {

inline constexpr std::string_view kDeviceUpdatingText = "The device is being updated. Try again once the update has finished.";
inline constexpr std::string_view kDeviceCapturingText = "The device is capturing. Try again once the capture has finished.";

// "ws-" + id + ".quarv" in the autosave folder.
inline std::filesystem::path autosave_path(const std::filesystem::path& autosave_dir, uint64_t id) {
  return autosave_dir / fmt::format("ws-{}.quarv", id);
}

// Lowers a counter by one in one atomic step that never goes below 0.
template <class Atomic>
void lower_saturating(Atomic& counter) {
  auto v = counter.load();
  while (v > 0 && !counter.compare_exchange_weak(v, v - 1)) {
  }
}

// One connection lets go of its workspace; the workspace stays registered.
template <class W>
void release_workspace(std::shared_ptr<W> ws) {
  lower_saturating(ws->clients);
  if (ws->clients.load() == 0) {
    log_line(false, fmt::format("workspace {} orphaned (device {}){}", ws->id, ws->device_key(),
                                ws->is_capturing() ? " — capture still running, kept alive" : ""));
  }
}

// Removes the workspace from the registry and winds it down; false when no
// workspace had that id (nothing is logged or sent then).
template <class W>
bool close_workspace(BasicWorkspaceRegistry<W>& registry, const std::filesystem::path& autosave_dir, uint64_t id) {
  std::shared_ptr<W> ws = registry.remove(id);
  if (!ws) return false;
  std::error_code ignored;
  std::filesystem::remove(autosave_path(autosave_dir, id), ignored);
  ws->stop_capture();
  ws->device_cancel.store(true);
  ws->announce_closed();
  log_line(false, fmt::format("workspace {} closed (device {})", id, ws->device_key()));
  return true;
}

// Why a command on the device with `serial` must wait, or none when no
// workspace is updating or capturing with it. The first such workspace decides.
template <class W>
std::optional<std::string> device_busy_reason(const BasicWorkspaceRegistry<W>& registry, std::string_view serial) {
  for (const auto& ws : registry.snapshot()) {
    std::optional<std::string> s = ws->device_serial();
    if (!s || *s != serial) continue;
    if (ws->device_updating.load()) return std::string(kDeviceUpdatingText);
    if (ws->is_capturing()) return std::string(kDeviceCapturingText);
  }
  return std::nullopt;
}

}  // namespace quarvel::app
