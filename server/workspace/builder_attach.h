// Attaching a signal builder to a workspace: a new instance with the next
// builder id, whose first run starts at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/gui_item.h"
#include "workspace/workspace.h"

namespace quarvel {

uint32_t add_builder_instance(const WorkspaceRef& ws, std::string file_name, std::string name, std::vector<GuiItem> gui,
                              std::string source);

}  // namespace quarvel
