// The messages a workspace tells its clients about itself: what one that
// opens it is told, its capture setup, and the end of a file operation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "workspace/workspace.h"

namespace quarvel {

std::string hello_message(const Workspace& ws);
std::string decoders_message(const Workspace& ws);
std::optional<std::string> ui_state_message(const Workspace& ws);  // none while the page stored none
std::string capture_config_message(const Workspace& ws);
std::string log_history_message(const Workspace& ws);

// Ends a file operation: on failure the line op " of " path " failed: "
// error goes to the workspace log; then io_done reaches every client.
void finish_io(Workspace& ws, std::string_view op, std::string_view path, const std::optional<std::string>& error);

}  // namespace quarvel
