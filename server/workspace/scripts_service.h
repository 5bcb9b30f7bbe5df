// The workspace's scripts behind one lock: decoder instances, the attached
// pattern generator, the device's running pattern output, and the preview
// slot (one preview at a time).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ranked_mutex.h"
#include "script/pattern/pattern_device.h"
#include "workspace/analysis_parts.h"
#include "workspace/script_instances.h"

namespace quarvel {

// What the queries and the export read of one decoder instance.
struct DecoderOutputRef {
  uint32_t id = 0;
  std::string name;
  std::shared_ptr<script::DecoderOutput> output;
  std::shared_ptr<std::atomic<bool>> running;
};

// The most decoder instances a workspace holds: each runs a worker and a
// progress thread, so a file or a client must not start thousands.
inline constexpr uint32_t kMaxDecoderInstances = 256;
std::string too_many_decoders_text();

class ScriptsService {
 public:
  std::vector<DecoderInstance> decoders() const;
  // Every instance's output handle, in list order.
  std::vector<DecoderOutputRef> decoder_outputs() const;
  void set_decoders(std::vector<DecoderInstance> d);
  // Changes the list under its lock; `f` must not block.
  void edit_decoders(const std::function<void(std::vector<DecoderInstance>&)>& f);
  uint32_t decoder_count() const;
  uint32_t take_decoder_id();
  std::string decoders_message() const;
  // One decode_progress per instance, in list order: what its run sent last.
  std::vector<std::string> decode_progress_messages() const;
  // The script files the decoders and the pattern generator use.
  std::vector<std::string> files_in_use() const;
  // Raises the relaunch flag of every decoder of the script.
  void relaunch_decoders_of(std::string_view file_name);
  // The decoders that build the demo device's signals.
  std::vector<DemoBuilderInstance> demo_builders() const;
  void clear_decoder_outputs();

  std::optional<PatternGeneratorAttachment> pattern_generator() const;
  void set_pattern_generator(std::optional<PatternGeneratorAttachment> p);
  void set_pausable(bool pausable);
  // Attaches `p` in place of the attached one, keeping its enabled and
  // pausable flags (a first one is enabled and not pausable).
  void attach_pattern(PatternGeneratorAttachment p);
  // False when none was attached.
  bool remove_pattern();
  void set_pattern_enabled(bool enabled);  // an empty slot stays empty
  // The device generator of the most recent device generation; never cleared.
  std::shared_ptr<script::PatternGeneratorLink> device_generator() const;
  void set_device_generator(std::shared_ptr<script::PatternGeneratorLink> link);

  bool pattern_running() const;
  void set_pattern_run(std::optional<PatternRun> r);
  std::optional<PatternRun> take_pattern_run();

  // False while a preview runs.
  bool begin_preview();
  void end_preview();
  bool preview_running() const;

 private:
  mutable RankedMutex lock_{lock_rank::part, "scripts"};
  std::vector<DecoderInstance> decoders_;
  uint32_t next_decoder_id_ = 1;
  std::optional<PatternGeneratorAttachment> pattern_generator_;
  std::optional<PatternRun> pattern_run_;
  std::shared_ptr<script::PatternGeneratorLink> device_generator_;
  bool preview_running_ = false;
};

}  // namespace quarvel
