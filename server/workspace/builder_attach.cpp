/*
 * Appends the new instance to the workspace's generation state in one update, then logs it and
 * starts its run by id.
 */
#include "workspace/builder_attach.h"

#include "core/log.h"
#include "workspace/workers.h"

namespace quarvel {

uint32_t add_builder_instance(const WorkspaceRef& ws, std::string file_name, std::string name, std::vector<GuiItem> gui,
                              std::string source) {
  ws->mark_dirty();
  uint32_t id = 0;
  ws->generation().update([&](GenerationState& g) {
    id = g.next_builder_id++;
    BuilderInstance b;
    b.id = id;
    // Copied, not moved, because the log line after the update still reads it.
    b.name = name;
    b.file_name = std::move(file_name);
    b.source = std::move(source);
    b.gui = std::move(gui);
    g.builders.push_back(std::move(b));
  });
  log_info("builder attached: {} ({})", name, id);
  start_builder(ws, id);
  return id;
}

}  // namespace quarvel
