/*
 * Adds, edits, reruns, reads and removes signal builders in a workspace's generation state.
 * Changes are made to that state first, and start_builder is then called with the id, so a run
 * picks up the stored values. Readers work on a copy of the state and search it by id.
 */
#include "instances/builder_attach.h"

#include "core/log.h"
#include "instances/builder_worker.h"

namespace quarvel {

uint32_t add_builder_instance(const WorkspaceRef& ws, std::string file_name, std::string name, std::vector<GuiItem> gui,
                              std::string source) {
  ws->mark_dirty();
  uint32_t id = 0;
  ws->generation().update([&](GenerationState& g) {
    // The id is taken and the instance stored within one update, so the counter and the list
    // change together.
    id = g.next_builder_id++;
    BuilderInstance b;
    b.id = id;
    // Copied, not moved, because the log line below still needs the name.
    b.name = name;
    b.file_name = std::move(file_name);
    b.source = std::move(source);
    b.gui = std::move(gui);
    g.builders.push_back(std::move(b));
  });
  log_info("builder attached: {} ({})", name, id);
  // Has to follow the update, since the start looks the builder up by its id.
  start_builder(ws, id);
  return id;
}

BuilderForm builder_config(const Workspace& ws, uint32_t builder_id) {
  BuilderForm form;
  const GenerationState g = ws.generation().copy();
  for (const auto& b : g.builders) {
    if (b.id != builder_id) continue;
    form.items = b.gui;
    // Pages number from 0 and a negative id counts as page 0: ids 0 and 2 give 3 pages, and an
    // empty form keeps 1.
    for (const auto& item : b.gui)
      form.n_pages = std::max<uint32_t>(form.n_pages, static_cast<uint32_t>(std::max(item.page_id, 0)) + 1);
    return form;
  }
  form.error = "builder instance not found";
  return form;
}

void remove_builder(Workspace& ws, uint32_t builder_id) {
  ws.generation().remove_builder(builder_id);
  ws.mark_dirty();
  ws.send(ws.generation().message());
}

bool rebuild_builder(const WorkspaceRef& ws, uint32_t builder_id) {
  if (!ws->generation().supersede_builder(builder_id)) return false;
  start_builder(ws, builder_id);
  return true;
}

std::optional<std::string> builder_script(const Workspace& ws, uint32_t builder_id) {
  const GenerationState g = ws.generation().copy();
  for (const auto& b : g.builders)
    if (b.id == builder_id) return b.file_name;
  return std::nullopt;
}

bool update_builder_instance(const WorkspaceRef& ws, uint32_t builder_id, std::string file_name, std::string name,
                             std::vector<GuiItem> gui, std::string source) {
  const bool found = ws->generation().supersede_builder(builder_id, [&](BuilderInstance& b) {
    b.file_name = std::move(file_name);
    b.name = name;
    b.gui = std::move(gui);
    b.source = std::move(source);
    b.file_paths_held = false;  // the user's values now
  });
  // An unknown id leaves before the workspace is marked dirty or a run is started.
  if (!found) return false;
  ws->mark_dirty();
  log_info("builder updated: {} ({})", name, builder_id);
  start_builder(ws, builder_id);
  return true;
}

}  // namespace quarvel
