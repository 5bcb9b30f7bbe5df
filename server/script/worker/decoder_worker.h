// The decoder worker: the thread body that owns the decoding of one decoder
// instance. It watches the capture, starts the instance's script in a
// decoder run, resumes it as the capture grows, reports progress and ends
// when the instance is removed or its gate closes.
//
// The launcher (the workspace's decoder instances) builds a
// DecoderWorkerSetup with callables onto the workspace, so this component
// needs nothing of the workspace itself, and runs `decoder_worker` on a
// thread of the workspace's gate with the pass's stop token.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "device/capture_session.h"
#include "model/gui_item.h"
#include "model/script_context.h"
#include "script/decoder_output.h"
#include "trs/trs_snapshot.h"

namespace quarvel::script {

// The cells one launch of an instance shares between the instance record,
// the worker, the progress ticker and the workspace's commands.
struct DecoderRunFlags {
  std::shared_ptr<std::atomic<bool>> removed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<uint8_t>> progress = std::make_shared<std::atomic<uint8_t>>(0);  // percent floor
  std::shared_ptr<std::atomic<bool>> relaunch = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);  // a step executes
  std::shared_ptr<std::atomic<uint64_t>> sub_items = std::make_shared<std::atomic<uint64_t>>(0);
};
inline DecoderRunFlags new_run_flags() { return {}; }

// What the capture source yields for one pass.
struct DecodeSnapshot {
  std::vector<TrsSnapshot> snapshots;  // one per channel, in channel order
  std::shared_ptr<const void> session;  // keeps the capture session alive for the pass
  std::shared_ptr<const OciSync> oci_sync;  // may be null: no sync steps
  uint64_t sample_rate = 0;
  uint64_t data_gen = 0;      // changes whenever the capture data is replaced
  uint64_t data_version = 0;  // sum of the stores' publication counters
  bool acquiring = false;     // the capture still records
};

struct DecodeProgressReport {
  uint64_t items = 0;
  uint8_t progress = 0;  // floor, percent
  bool done = false;
  bool force = false;
  bool restart = false;  // a new run begins: its progress starts again from 0
};

struct DecoderWorkerSetup {
  // Each call writes the lines, in order, as workspace log lines with the
  // instance's prefix ("decoder [name]: ").
  std::function<void(const std::vector<std::string>&)> log;
  // The same for the lines a run writes past what the server log takes
  // from it (RunLogBudget): the workspace's event log only. Unset: dropped.
  std::function<void(const std::vector<std::string>&)> log_unlisted;
  // The current capture; none while the workspace is gone or has no session.
  std::function<std::optional<DecodeSnapshot>()> capture;
  // Sends decode_progress; the reporter rate-limits unless done or force.
  std::function<void(const DecodeProgressReport&)> report;
  // Asked afresh at every start, so later grants apply to the next run.
  std::function<bool()> file_access;

  ScriptContext context;  // device name, channel names and count; the sample rate comes per snapshot
  std::string source;
  std::string file_name;
  std::vector<GuiItem> gui;  // the instance's form with its configured values
  std::filesystem::path scripts_dir;  // where pre_decode finds other scripts

  DecoderRunFlags flags;
  std::shared_ptr<DecoderOutput> output;
};

// The thread body. Returns when `flags.removed` is set or `stop` is
// requested; either also interrupts a running script.
void decoder_worker(DecoderWorkerSetup setup, std::stop_token stop);

}  // namespace quarvel::script
