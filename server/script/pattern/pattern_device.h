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

// What the workspace keeps of a device's pattern generator once a run has
// started on it: the configuration link's view of it and the notes the
// device collected. It outlives the run.
class PatternGeneratorLink {
 public:
  virtual ~PatternGeneratorLink() = default;
  // Whether the device's latest status shows a group paused; false before
  // the first status.
  virtual bool paused() const = 0;
  // Restarts a paused generator; the link's error text when it failed.
  virtual std::optional<std::string> restart() = 0;
  // Takes out the notes collected so far (at most 20 distinct texts).
  virtual std::vector<std::string> take_notes() = 0;
};

// What a pattern generator of a device does for a run; the drivers own the
// implementations.
class PatternGenerator {
 public:
  virtual ~PatternGenerator() = default;
  virtual std::shared_ptr<PatternGeneratorLink> link() const = 0;
  // Uploads and starts one chunk; the error text when it failed.
  virtual std::optional<std::string> run_chunk(const oci::ChunkView& chunk) = 0;
  // Whether a chunk has been started on the generator.
  virtual bool started() const = 0;
  // Waits until the device played the chunk; 4294967295 ms waits without
  // limit. A wait that times out, unless aborted, leaves the note
  // "builder_wait_done timed out after {} ms" in the link's notes.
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
