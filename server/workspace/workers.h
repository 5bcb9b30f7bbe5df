// The workspace's worker threads: pattern preview, measure computation,
// signal builder and decoder progress, and the callbacks a decoder run gets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "script/builder_run.h"
#include "script/decoder_output.h"
#include "script/pattern_generator_run.h"
#include "trs/trs_store.h"
#include "workspace/workspace.h"

namespace quarvel {

// A finished store from (sample, level) pairs, normalised like every outside
// list (sorted, repeats dropped); a negative end becomes 0.
TrsStoreRef store_from_transitions(std::vector<script::Edge> edges, int64_t end_sample);

struct PatternPreviewJob {
  std::string file_name;
  std::string source;
  std::vector<GuiItem> settings;
  script::ScriptContext context;
  std::string name;
  WorkspaceRef ws;
  uint64_t sample_rate = 0;
  int64_t samples = 0;
  uint64_t data_gen = 0;  // the capture data the preview may replace
  std::stop_token stop;  // the run is asked to end
};
void pattern_preview_worker(PatternPreviewJob job);
// The launcher: one preview at a time; a request while one runs is ignored.
void preview_pattern(const WorkspaceRef& ws);
// False, and nothing installed, when a capture started after `data_gen`.
bool show_pattern_preview(Workspace& ws, const std::vector<std::optional<std::vector<script::Edge>>>& channels,
                          int64_t samples, uint64_t data_gen);

void measure_worker(MeasureJob job);

struct BuilderJob {
  std::string file_name;
  std::string source;
  script::ScriptContext context;
  std::vector<GuiItem> values;
  std::filesystem::path library_dir;
  bool file_access = false;
  std::string name;
  std::stop_token stop;  // the run is asked to end; a stopped run leaves no trace
  WorkspaceRef ws;
  int64_t generator_samples = 0;
  uint32_t builder_id = 0;
};
void builder_worker(BuilderJob job);
// The launcher: marks the builder "building" and starts its worker.
void start_builder(const WorkspaceRef& ws, uint32_t builder_id);
void set_generator_channel(Workspace& ws, std::vector<std::pair<uint16_t, TrsStoreRef>> stores);

struct DecodeRun {
  std::stop_source stop;  // the run is asked to end
  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<uint64_t>> sub_items = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<uint8_t>> floor = std::make_shared<std::atomic<uint8_t>>(0);
};

struct DecodeProgressJob {
  DecodeRun run;
  std::weak_ptr<Workspace> ws;
  std::shared_ptr<script::DecoderOutput> output;
  uint32_t instance_id = 0;
  std::chrono::milliseconds period{150};
};
void decode_progress_thread(DecodeProgressJob job);

uint8_t progress_percent(uint8_t floor, const script::DecoderOutput& out, const Workspace& ws);

struct CaptureInput {
  std::vector<TrsSnapshot> snapshots;
  std::shared_ptr<CaptureStatus> status;
  uint64_t sample_rate = 0;
  uint64_t data_gen = 0;
  uint64_t version_sum = 0;
  bool running = false;
};
using CaptureProvider = std::function<std::optional<CaptureInput>()>;

std::optional<CaptureInput> capture_snapshot_provider(const std::weak_ptr<Workspace>& ws);
std::optional<CaptureInput> guarded_capture_input(const std::stop_token& stop, const CaptureProvider& provider,
                                                  uint64_t data_gen_at_start);

class DecodeProgressReporter {
 public:
  DecodeProgressReporter(std::weak_ptr<Workspace> ws, std::shared_ptr<script::DecoderOutput> output,
                         std::shared_ptr<std::atomic<uint64_t>> sub_items, uint32_t instance_id);
  // Rate-limited unless done or force.
  void report(uint64_t items, uint8_t floor, bool done, bool force);
  // The ticker's report while a step runs: never held back.
  void tick(uint64_t items, uint8_t floor);
  // A new run: the next report may start again from 0.
  void restart();

 private:
  void send_locked(Workspace& ws, uint64_t items, uint8_t floor, bool done);

  // Held over computing and sending, so two senders cannot pass each other.
  std::mutex lock_;
  uint8_t highest_ = 0;  // the highest progress sent in this run
  std::chrono::steady_clock::time_point last_;
  std::weak_ptr<Workspace> ws_;
  std::shared_ptr<script::DecoderOutput> output_;
  std::shared_ptr<std::atomic<uint64_t>> sub_items_;
  uint32_t instance_id_;
};

void decoder_log_sink(const std::string& prefix, const std::weak_ptr<Workspace>& ws,
                      const std::vector<std::string>& lines);

}  // namespace quarvel
