// The process-wide supervisor and its thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/core/supervisor.h"

namespace quarvel::desktop {

// Builds the supervisor from the state files and starts its thread, which
// ticks once a second; a second call does nothing.
void start_server_supervision(const std::optional<std::filesystem::path>& resource_folder);
// The supervisor, or null when supervision was never started.
std::shared_ptr<ServerSupervisor> supervisor();
// Kills and reaps the held child; nothing when supervision never started.
void stop_server();
// Stops the thread after its current tick and joins it; at program exit.
void end_supervision();

// quarvel-server beside this program, else the bare name for a PATH search.
std::string server_program_path();

}  // namespace quarvel::desktop
