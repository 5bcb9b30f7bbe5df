// The messages that bring a client that opens or attaches to a workspace up
// to date, in the order it reads them.
#pragma once

#include <string>
#include <vector>

#include "workspace/workspace.h"

namespace quarvel::app {

// hello, capture_config, decoders, pattern_generator, generation,
// annotations, overlay, file_state, ui_state (only when one is stored) and
// log_history.
std::vector<std::string> workspace_snapshot(Workspace& ws);

}  // namespace quarvel::app
