// The device side of a pattern run: the generator a device run uploads its
// chunks to, and the run itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device/pattern_generator.h"
#include "script/oci/oci.h"
#include "script/pattern_generator_run.h"

namespace quarvel::script {

// The device-side interfaces live below the engine, where the drivers
// implement them; runs name them as script:: types.
using quarvel::PatternGenerator;
using quarvel::PatternGeneratorLink;

struct DevicePatternDone {
  std::vector<std::string> messages;
  uint32_t chunks_generated = 0;
  bool pausable = false;
  std::unique_ptr<PatternGenerator> generator;
};

struct DevicePatternFailed {
  std::string text;
  std::vector<std::string> messages;
};

using DevicePatternOutcome = std::variant<DevicePatternDone, DevicePatternFailed>;

// `run.stop` abandons the run; the generator comes back only when it is done.
DevicePatternOutcome run_pattern_on_device(const PatternGeneratorRun& run, std::unique_ptr<PatternGenerator> generator);

}  // namespace quarvel::script
