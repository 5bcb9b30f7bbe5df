// The builder runs of the script engine: a signal builder (on_build_signals)
// or a decoder's demo signals (on_build_demo_signals) add runs of equal
// samples per channel, which come back as transitions.
#pragma once

#include "script/builder_run.h"

namespace quarvel::script {

// Runs the script of `run` in a fresh runtime until it returns, fails or is
// stopped through run.stop.
Result<BuilderOutput, std::string> run_builder_script(const BuilderRun& run);

class ScriptBuilderEngine : public BuilderEngine {
 public:
  Result<BuilderOutput, std::string> run_builder(const BuilderRun& run) override { return run_builder_script(run); }
};

}  // namespace quarvel::script
