// The pattern generator of a device, as a pattern run drives it: the
// drivers implement it, the script engine runs chunks on it, and the
// workspace keeps its link once a run has started.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarvel::script::oci {
struct ChunkView;
}

namespace quarvel {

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
  virtual std::optional<std::string> run_chunk(const script::oci::ChunkView& chunk) = 0;
  // Whether a chunk has been started on the generator.
  virtual bool started() const = 0;
  // Waits until the device played the chunk; 4294967295 ms waits without
  // limit. A wait that times out, unless aborted, leaves the note
  // "builder_wait_done timed out after {} ms" in the link's notes.
  virtual bool wait_done(uint32_t timeout_ms) = 0;
};

}  // namespace quarvel
