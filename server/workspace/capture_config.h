// What the workspace's captures are set up with, behind one lock: the
// geometry, the stored capture settings, the trigger count, the
// generate-on-trigger choice, and the channels applied overlays edited.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ranked_mutex.h"
#include "model/capture_request.h"
#include "workspace/analysis_parts.h"

namespace quarvel {

struct CaptureGeometry {
  uint64_t sample_rate = 0;
  uint64_t requested_samples = 0;
};

class CaptureConfig {
 public:
  explicit CaptureConfig(CaptureGeometry g) : geometry_(g) {}

  CaptureGeometry geometry() const;
  void set_geometry(CaptureGeometry g);
  CaptureRequest request() const;
  void set_request(CaptureRequest r);
  bool is_state_mode() const;
  // A started capture's geometry and settings; its trigger count starts at 0.
  void commit(CaptureGeometry g, CaptureRequest r);

  uint32_t trigger_count() const;
  void set_trigger_count(uint32_t n);
  uint32_t count_trigger();  // the count after this trigger

  bool generate_on_trigger() const;
  void set_generate_on_trigger(bool v);

  std::vector<uint16_t> edited_channels() const;
  void set_edited_channels(std::vector<uint16_t> list);

 private:
  mutable RankedMutex lock_{lock_rank::capture_setup, "capture setup"};
  CaptureGeometry geometry_;
  CaptureRequest request_;
  uint32_t trigger_count_ = 0;
  bool generate_on_trigger_ = true;
  std::vector<uint16_t> edited_channels_;
};

}  // namespace quarvel
