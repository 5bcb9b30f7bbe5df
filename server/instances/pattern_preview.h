// The pattern preview: the attached generator run into the capture rows,
// one preview at a time, on a thread of the workspace's gate.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "script/pattern_generator_run.h"
#include "workspace/workspace.h"

namespace quarvel {

struct PatternPreviewJob {
  std::string file_name;
  std::string source;
  std::vector<GuiItem> settings;
  ScriptContext context;
  std::string name;
  WorkspaceRef ws;
  uint64_t sample_rate = 0;
  int64_t samples = 0;
  uint64_t data_gen = 0;  // the capture data the preview may replace
  std::stop_token stop;  // the run is asked to end
};
void pattern_preview_worker(PatternPreviewJob job);
// The launcher: one preview at a time; a request while one runs is ignored.
void preview_pattern(const WorkspaceRef& ws);
// False, and nothing installed, when a capture started after `data_gen`.
bool show_pattern_preview(Workspace& ws, const std::vector<std::optional<std::vector<script::Edge>>>& channels,
                          int64_t samples, uint64_t data_gen);

}  // namespace quarvel
