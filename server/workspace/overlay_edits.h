// The overlay editor over a workspace: opening a drawing over the current
// data, and applying it as the job "overlay", which rebuilds every edited
// row from a snapshot without holding any workspace lock.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "workspace/workspace.h"

namespace quarvel {

// A refusal text, or none when opened.
std::optional<std::string> start_overlay(Workspace& ws);
// The caller holds the job slot: none on success, else the error text.
// Stops between rows when `stop` is raised.
std::optional<std::string> apply_overlay(Workspace& ws, const std::stop_token& stop);
void send_overlay(Workspace& ws);

}  // namespace quarvel
