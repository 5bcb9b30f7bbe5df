// The script engine's pattern-generator run, as the pattern preview starts
// it. Without an installed engine every run fails with a plain error.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/service_slot.h"
#include "script/builder_run.h"

namespace quarvel::script {

struct PatternRun {
  std::string file_name;
  std::string source;
  std::vector<GuiItemDef> settings;
  ScriptContext context;
  int64_t samples = 0;
  // Not owned: the caller keeps the flag alive until the run returns. Null by default.
  const std::atomic<bool>* abort = nullptr;
  std::filesystem::path library_dir;
  bool file_access = false;
};

struct PatternOutput {
  // An absent entry differs from a present one whose edge list is empty.
  std::vector<std::optional<std::vector<Edge>>> channels;
  std::vector<std::string> logs;
  int64_t generated = 0;
  bool pausable = false;
};

// A failed run returns no PatternOutput, so the lines logged up to the failure travel here.
struct PatternError {
  std::string text;
  std::vector<std::string> logs;
};

class PatternEngine {
 public:
  virtual ~PatternEngine() = default;
  virtual Result<PatternOutput, PatternError> run_pattern(const PatternRun& run) = 0;
};

using PatternEngineSlot = ServiceSlot<PatternEngine>;

inline Result<PatternOutput, PatternError> run_pattern(const PatternRun& run) {
  // The slot is read once, so the check and the call below use the same engine.
  auto e = PatternEngineSlot::get();
  // No script has run at this point, so there are no logs to hand back.
  if (!e) return err(PatternError{"the script engine is not available in this build", {}});
  return e->run_pattern(run);
}

}  // namespace quarvel::script
