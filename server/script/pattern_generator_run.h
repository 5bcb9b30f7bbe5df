// The script engine's pattern-generator run, as the pattern preview starts
// it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"
#include "script/builder_run.h"

namespace quarvel::script {

struct PatternGeneratorRun {
  std::string file_name;
  std::string source;
  std::vector<GuiItem> settings;
  ScriptContext context;
  int64_t samples = 0;
  std::stop_token stop;  // the engine polls it: a requested stop interrupts the run
  std::filesystem::path library_dir;
  bool file_access = false;
};

struct PatternOutput {
  std::vector<std::optional<std::vector<Edge>>> channels;
  std::vector<std::string> logs;
  int64_t generated = 0;
  bool pausable = false;
};

struct PatternError {
  std::string text;
  std::vector<std::string> logs;
};

class PatternEngine {
 public:
  virtual ~PatternEngine() = default;
  virtual Result<PatternOutput, PatternError> run_pattern(const PatternGeneratorRun& run) = 0;
};

}  // namespace quarvel::script
