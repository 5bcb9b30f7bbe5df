// What a decoder run gets of its workspace: the capture input it decodes,
// its progress reports and its log lines.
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

#include "script/decoder_output.h"
#include "workspace/workspace.h"

namespace quarvel {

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
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // `last` keeps what was sent last, for the workspace's opening and catch-up messages.
  DecodeProgressReporter(std::weak_ptr<Workspace> ws, std::shared_ptr<script::DecoderOutput> output,
                         std::shared_ptr<std::atomic<uint64_t>> sub_items, uint32_t instance_id,
                         std::shared_ptr<Guarded<DecodeProgressState>> last = nullptr,
                         Now now = [] { return Clock::now(); });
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
  Now now_;
  Clock::time_point last_;
  std::weak_ptr<Workspace> ws_;
  std::shared_ptr<script::DecoderOutput> output_;
  std::shared_ptr<std::atomic<uint64_t>> sub_items_;
  uint32_t instance_id_;
  std::shared_ptr<Guarded<DecodeProgressState>> last_sent_;
};

// `to_server_log` false: the event log and the clients only.
void decoder_log_sink(const std::string& prefix, const std::weak_ptr<Workspace>& ws,
                      const std::vector<std::string>& lines, bool to_server_log = true);

}  // namespace quarvel
