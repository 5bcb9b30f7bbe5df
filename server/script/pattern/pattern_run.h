// The pattern-generator run: a script's on_pattern_generate played into a
// preview, with its messages, or the run's one failure.
#pragma once

#include <memory>

#include "script/pattern_generator_run.h"

namespace quarvel::script {

// The preview runs at the capture sample rate of the run's context.
Result<PatternOutput, PatternError> run_pattern(const PatternGeneratorRun& run);

// The engine the workspace's preview calls.
class ScriptPatternEngine : public PatternEngine {
 public:
  Result<PatternOutput, PatternError> run_pattern(const PatternGeneratorRun& run) override;
};

}  // namespace quarvel::script
