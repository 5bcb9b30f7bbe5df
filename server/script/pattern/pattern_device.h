// The device side of a pattern run: the generator a device run uploads its
// chunks to, and the run itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "script/oci/oci.h"
#include "script/pattern_generator_run.h"

namespace quarvel::script {

// What a pattern generator of a device does for a run; the drivers own the
// implementations.
class PatternGenerator {
 public:
  virtual ~PatternGenerator() = default;
  // Uploads and starts one chunk; the error text when it failed.
  virtual std::optional<std::string> run_chunk(const oci::ChunkView& chunk) = 0;
  // Whether a chunk has been started on the generator.
  virtual bool started() const = 0;
  // Waits until the device played the chunk; 4294967295 ms waits without limit.
  virtual bool wait_done(uint32_t timeout_ms) = 0;
};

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
