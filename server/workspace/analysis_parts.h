// The workspace parts that the analyses own (decoders, pattern generator,
// markers and measures, overlay, generation), in the form the workspace core
// needs of them. The analyses extend them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/guarded.h"
#include "model/gui_item.h"
#include "protocol/server_msg_decoder.h"
#include "script/decoder_output.h"
#include "script/worker/decoder_worker.h"
#include "trs/trs_store.h"

namespace quarvel {

constexpr uint32_t kTriggerMarkerId = 0xFFFFFFFFu;

// The last decode_progress an instance's run sent, for a client that
// attaches later or is caught up after it lagged.
struct DecodeProgressState {
  uint8_t progress = 0;
  uint64_t items = 0;
  uint64_t sub_items = 0;
  bool done = false;
};

struct DecoderInstance {
  uint32_t id = 0;
  std::string name;
  std::string file_name;
  std::string source;
  std::vector<GuiItem> gui;
  bool demo_builder = false;  // the script defines on_build_demo_signals
  // Restored from a workspace file and not configured by the user since:
  // the paths of its file elements are not opened.
  bool file_paths_held = false;
  std::shared_ptr<script::DecoderOutput> output = std::make_shared<script::DecoderOutput>();
  // The cells of the current launch (its worker, ticker and the commands).
  script::DecoderRunFlags flags;
  std::shared_ptr<Guarded<DecodeProgressState>> last_progress = std::make_shared<Guarded<DecodeProgressState>>();
};

struct PatternGeneratorAttachment {
  std::string file_name;
  std::string name;
  std::string source;
  std::vector<GuiItem> gui;
  bool enabled = true;
  bool pausable = false;
  // Restored from a workspace file and not configured by the user since.
  bool file_paths_held = false;
};

struct Marker {
  int64_t sample = 0;
  uint32_t id = 0;
  bool operator==(const Marker&) const = default;
};

struct Measure {
  uint32_t id = 0;
  std::string kind;
  uint16_t channel = 0;
  bool generator = false;
  uint32_t marker_a = 0;
  uint32_t marker_b = 0;
  std::vector<std::string> kinds;
  uint8_t time_precision = 0;
  uint8_t freq_precision = 0;
  std::vector<std::pair<std::string, std::optional<double>>> results;
  uint64_t computation = 0;
  bool pending = false;
};

struct Annotations {
  std::vector<Marker> markers;
  std::vector<Measure> measures;
  uint32_t next_marker_id = 0;
  uint32_t next_measure_id = 0;
};

struct BuilderInstance {
  uint32_t id = 0;
  std::string name;
  std::string file_name;
  std::string source;
  std::vector<GuiItem> gui;
  std::vector<uint16_t> channels;
  // Restored from a workspace file and not configured by the user since.
  bool file_paths_held = false;
  BuilderStatus state = BuilderStatus::building;
  std::optional<std::string> error;
  // The stop of its current run: raised and replaced when the builder is
  // updated or rebuilt, raised when it is removed. Copies share it.
  std::stop_source cancel;
};

struct GenerationState {
  std::vector<TrsStoreRef> channels;
  std::vector<BuilderInstance> builders;
  int64_t samples = 0;
  uint64_t sample_rate = 0;
  uint64_t counter = 0;
  uint32_t next_builder_id = 1;
};

// The handles of a running device pattern output; `active` answers whether
// any of its outputs generates now.
struct PatternRun {
  std::shared_ptr<const void> device;
  std::shared_ptr<std::atomic<bool>> active;
};

namespace measures {
// The caller holds the annotations lock. Each keeps the order of the rest.
void remove_for_marker(std::vector<Measure>& list, uint32_t marker_id);
void remove(std::vector<Measure>& list, uint32_t measure_id);
void remove_trigger_measures(std::vector<Measure>& list);
// The measures that refer to either marker, in list order, each once.
std::vector<uint32_t> ids_using_markers(const std::vector<Measure>& list, uint32_t m1, uint32_t m2);
// The measures that refer to the trigger marker, in list order.
std::vector<uint32_t> ids_using_trigger_marker(const std::vector<Measure>& list);
}  // namespace measures

}  // namespace quarvel
