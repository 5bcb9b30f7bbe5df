// Attaching a signal builder to a workspace: a new instance with the next
// builder id, whose first run starts at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/gui_item.h"
#include "workspace/workspace.h"

namespace quarvel {

uint32_t add_builder_instance(const WorkspaceRef& ws, std::string file_name, std::string name, std::vector<GuiItem> gui,
                              std::string source);

// The builder's script file name; none for an unknown id.
std::optional<std::string> builder_script(const Workspace& ws, uint32_t builder_id);

// Stops the builder's run, replaces its script, name and form and runs it
// again; its channels, error and status stay until that run ends. False for
// an unknown id.
bool update_builder_instance(const WorkspaceRef& ws, uint32_t builder_id, std::string file_name, std::string name,
                             std::vector<GuiItem> gui, std::string source);

// The builder's stored form as a script_gui answer for editing; an unknown
// id answers "builder instance not found".
struct BuilderForm {
  uint32_t n_pages = 1;
  std::vector<GuiItem> items;
  std::optional<std::string> error;
};
BuilderForm builder_config(const Workspace& ws, uint32_t builder_id);

// Stops the builder's run and drops every builder with the id; its rows keep
// their content. The workspace
// is marked dirty and the generation message sent even for an unknown id.
void remove_builder(Workspace& ws, uint32_t builder_id);

// Stops the builder's run and runs it again; false for an unknown id.
bool rebuild_builder(const WorkspaceRef& ws, uint32_t builder_id);

}  // namespace quarvel
