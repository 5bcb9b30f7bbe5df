// How connections let go of workspaces, how a workspace is closed, and the
// check that refuses device commands while a workspace drives the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/workspace_registry.h"
#include "workspace/workspace.h"

namespace quarvel::app {

using WorkspaceRegistry = BasicWorkspaceRegistry<Workspace>;

inline constexpr std::string_view kDeviceUpdatingText = "The device is being updated. Try again once the update has finished.";
inline constexpr std::string_view kDeviceCapturingText = "The device is capturing. Try again once the capture has finished.";

// "ws-" + id + ".quarv" in the autosave folder.
std::filesystem::path autosave_path(const std::filesystem::path& autosave_dir, uint64_t id);

// Lowers the client count by one in one atomic step that never goes below 0;
// returns the count after the step.
uint64_t lower_client_count(Workspace& ws);

// One connection lets go of its workspace; the workspace stays registered.
// At zero clients the orphan line is logged.
void release_workspace(std::shared_ptr<Workspace> ws);

// Removes the workspace from the registry and winds it down; false when no
// workspace had that id (nothing is logged or sent then).
bool close_workspace(WorkspaceRegistry& registry, const std::filesystem::path& autosave_dir, uint64_t id);

// The server stops: every workspace's capture ends and its work is asked to
// stop, then joined, all within the deadline. True when everything ended.
bool stop_workspaces(const WorkspaceRegistry& registry, std::chrono::milliseconds deadline);

// Why a command on the device with `serial` must wait, or none when no
// workspace is updating or capturing with it. The first such workspace decides.
std::optional<std::string> device_busy_reason(const WorkspaceRegistry& registry, std::string_view serial);

}  // namespace quarvel::app
