// Signal builders: one run per builder on a thread of the workspace's gate,
// writing its rows into the generation when it finishes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "script/builder_run.h"
#include "workspace/workspace.h"

namespace quarvel {

struct BuilderJob {
  std::string file_name;
  std::string source;
  ScriptContext context;
  std::vector<GuiItem> values;
  std::filesystem::path library_dir;
  bool file_access = false;
  std::string name;
  std::stop_token stop;  // the run is asked to end; a stopped run leaves no trace
  WorkspaceRef ws;
  int64_t generator_samples = 0;
  uint32_t builder_id = 0;
};
void builder_worker(BuilderJob job);
// The launcher: marks the builder "building" and starts its worker.
void start_builder(const WorkspaceRef& ws, uint32_t builder_id);
}  // namespace quarvel
