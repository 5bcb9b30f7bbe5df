// The script engine's builder runs (signal builders and demo-signal
// builders), as the workspace starts them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/gui_item.h"
#include "model/script_context.h"

namespace quarvel::script {

struct Edge {
  int64_t sample = 0;
  bool level = false;
  bool operator==(const Edge&) const = default;
};

struct BuilderRun {
  std::string file_name;
  std::string source;
  std::vector<GuiItem> values;
  ScriptContext context;
  int64_t samples = 0;
  std::stop_token stop;  // the engine polls it: a requested stop interrupts the run
  std::filesystem::path library_dir;
  bool file_access = false;
  bool signal_builder = false;  // false for a demo-signal run
};

struct BuilderOutput {
  std::vector<std::string> lines;                          // the script's messages
  std::vector<std::optional<std::vector<Edge>>> channels;  // per output channel index
};

class BuilderEngine {
 public:
  virtual ~BuilderEngine() = default;
  virtual Result<BuilderOutput, std::string> run_builder(const BuilderRun& run) = 0;
};

}  // namespace quarvel::script
