/*
 * Drives one decoder instance on its own thread by calling pass() until the instance is removed. A
 * pass takes a capture snapshot and decides whether to reset, start the script, resume it, wait or
 * report a stop. The atomic flags are how other threads reach the worker; the remaining state
 * belongs to this thread and needs no lock. data_gen tells replaced data, which needs a new run,
 * from data_version, which tells that the same capture has grown and the present run can be
 * resumed.
 */
#include "script/worker/decoder_worker.h"

#include <algorithm>
#include <thread>

#include "core/log.h"

#include "script/decoder/decoder_run.h"
#include "script/worker/run_log_budget.h"

namespace quarvel::script {

namespace {

using namespace std::chrono_literals;

class Worker {
 public:
  Worker(DecoderWorkerSetup s, std::stop_token stop) : s_(std::move(s)), stop_(std::move(stop)) {}

  void run() {
    // A closing gate counts as a removal: it interrupts the script too.
    std::stop_callback on_stop(stop_, [removed = s_.flags.removed] { removed->store(true); });
    while (!removed()) pass();
    // Ended here and not left to the destructor: run_ is declared before budget_, so the budget
    // its log callback uses would be destroyed first.
    run_.reset();
    end_run_log();
  }

 private:
  bool removed() const { return s_.flags.removed->load(); }
  bool stopped() const { return s_.flags.stop->load(); }

  // Only a removal cuts the wait short. A stop or relaunch is noticed by the next pass, after up
  // to the full duration.
  void sleep(std::chrono::milliseconds d) {
    // Short steps, so a removal ends the thread soon.
    const auto until = std::chrono::steady_clock::now() + d;
    while (!removed() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::min(d, 20ms));
  }

  void report(uint64_t items, uint8_t progress, bool done, bool force, bool restart = false) {
    if (s_.report) s_.report({items, progress, done, force, restart});
  }
  uint64_t items() const { return s_.output->item_count(); }

  // Every line of the run passes here, from the run's own hand-overs too
  // (they come on this thread, while a step runs).
  void write_log(const std::vector<std::string>& lines) {
    std::vector<std::string> kept, over;
    // Charged what the server log writes: a longer line is cut there.
    for (const auto& line : lines) (budget_.take(std::min(line.size(), kMaxLogLineBytes)) ? kept : over).push_back(line);
    if (!kept.empty() && s_.log) s_.log(kept);
    if (!over.empty() && s_.log_unlisted) s_.log_unlisted(over);
  }

  // How many of the run's lines were left out of the server log, once.
  void tell_dropped() {
    // Goes straight to the log, so the note is not charged to the budget it describes.
    if (auto note = budget_.take_dropped_note(); !note.empty() && s_.log) s_.log({note});
  }
  // The run's lines end here: the count of those left out, and a fresh budget.
  void end_run_log() {
    tell_dropped();
    budget_ = RunLogBudget();
  }

  void reset(const DecodeSnapshot& snap) {
    s_.output->clear();
    run_.reset();
    end_run_log();
    // Set before start(), because feed() copies this value into the callback of the new run.
    reset_gen_ = snap.data_gen;
    s_.flags.progress->store(0);
    report(0, 0, false, true, true);
    decoded_ = final_ = reported_ = false;
  }

  // What the run polls while a step executes.
  CaptureFeed feed() {
    auto capture = s_.capture;
    auto relaunch = s_.flags.relaunch;
    const uint64_t gen = reset_gen_;
    // Yields nothing once a relaunch is wanted, the capture is gone or its data was replaced, so a
    // run never mixes two generations of data.
    return [capture, relaunch, gen]() -> std::optional<FeedUpdate> {
      if (relaunch->load()) return std::nullopt;
      auto snap = capture ? capture() : std::nullopt;
      if (!snap || snap->data_gen != gen) return std::nullopt;
      return FeedUpdate{std::move(snap->snapshots), std::move(snap->oci_sync), snap->data_version, snap->acquiring};
    };
  }

  void pass() {
    auto snap = s_.capture ? s_.capture() : std::nullopt;
    // State and run are kept, and a pending relaunch stays set until a capture is there.
    if (!snap) {
      sleep(200ms);
      return;
    }
    // The exchange consumes the request, so one relaunch causes one restart. The stop flag is
    // cleared too, or the new run would count as stopped at once.
    if (s_.flags.relaunch->exchange(false)) {
      s_.flags.stop->store(false);
      reset(*snap);
    } else if (seen_ && snap->data_gen == reset_gen_) {
      // A failed script is not retried when the same capture merely grows; it waits for a relaunch
      // or for replaced data.
      if (failed_) {
        sleep(200ms);
        seen_ = true;
        return;
      }
    } else {
      reset(*snap);
    }
    if (stopped()) {
      stopped_pass(*snap);
    } else {
      // With a finished capture, the first pass starts the script, the second finds the version
      // unchanged and resumes it once more as the final step, and the third goes idle and reports
      // 100. While recording, an unchanged version just waits.
      const bool caught_up = decoded_ && snap->data_version == version_;
      if (caught_up && (snap->acquiring || final_ || !run_)) {
        idle(*snap);
      } else if (caught_up) {
        step(*snap, true, true);
      } else {
        // Taken from the snapshot before the step, so data published while the script runs differs
        // from it and brings another resume.
        version_ = snap->data_version;
        if (run_) step(*snap, true, false);
        else start(*snap);
      }
    }
    seen_ = true;
  }

  void start(const DecodeSnapshot& snap) {
    DecoderRunInputs in;
    in.source = s_.source;
    in.context = s_.context;
    in.context.sample_rate = snap.sample_rate;
    // A context without a channel count takes the number of channels in the snapshot.
    if (in.context.channel_count == 0) in.context.channel_count = static_cast<uint32_t>(snap.snapshots.size());
    in.gui = GuiDescription::from_items(s_.gui, false);
    in.output = s_.output;
    in.removed = s_.flags.removed;
    in.stop = s_.flags.stop;
    in.progress = s_.flags.progress;
    in.feed = feed();
    in.scripts_dir = s_.scripts_dir;
    in.file_name = s_.file_name;
    in.file_access = s_.file_access ? s_.file_access() : false;
    in.sub_items = s_.flags.sub_items;
    in.log = [this](const std::vector<std::string>& lines) { write_log(lines); };
    auto r = run_decoder(std::move(in));
    if (!r) {
      write_log({"[error] init failed: " + r.error()});
      // There is no run to resume after this; the failed mark keeps later passes waiting.
      decoded_ = failed_ = true;
      final_ = reported_ = false;
      return;
    }
    run_.emplace(std::move(r).value());
    step(snap, false, false);
  }

  void step(const DecodeSnapshot& snap, bool resume, bool caught_up) {
    s_.flags.running->store(true);
    auto r = run_->resume(resume, snap.snapshots);
    s_.flags.running->store(false);
    if (r) {
      // An error is logged only if neither a removal nor a stop was requested, since both
      // interrupt the script on purpose.
      failed_ = false;
    } else if (removed() || stopped()) {
      failed_ = false;
    } else {
      write_log({"[error] run failed: " + r.error()});
      failed_ = true;
    }
    auto lines = run_->take_log();
    if (!lines.empty()) write_log(lines);
    report(items(), s_.flags.progress->load(), false, false);
    seen_ = decoded_ = true;
    reported_ = false;
    final_ = caught_up;
  }

  void idle(const DecodeSnapshot& snap) {
    if (snap.acquiring) {
      sleep(100ms);
    } else {
      // The finished report goes out once; a later step clears reported_, so newly decoded data is
      // reported again.
      if (run_ && !reported_) {
        s_.flags.progress->store(100);
        report(items(), 100, true, false);
        reported_ = true;
        // Decoded to the end: what was left out is told now, the run goes on.
        tell_dropped();
      }
      sleep(200ms);
    }
    decoded_ = true;
    failed_ = false;
  }

  void stopped_pass(const DecodeSnapshot& snap) {
    // Reports the progress actually reached, for example 40, as done. If that happened while the
    // capture was recording, one more report follows when recording ends.
    if (!reported_ || (stop_report_acquiring_ && !snap.acquiring)) {
      report(items(), s_.flags.progress->load(), true, false);
      stop_report_acquiring_ = snap.acquiring;
    }
    failed_ = false;
    reported_ = true;
    sleep(200ms);
  }

  DecoderWorkerSetup s_;
  std::stop_token stop_;
  std::optional<DecoderRun> run_;
  RunLogBudget budget_;
  uint64_t reset_gen_ = 0;
  uint64_t version_ = 0;
  bool stop_report_acquiring_ = false;
  // seen_ guards reset_gen_: without it a first capture whose data_gen is 0 would look already
  // reset.
  bool seen_ = false, decoded_ = false, final_ = false, reported_ = false, failed_ = false;
};

}  // namespace

void decoder_worker(DecoderWorkerSetup setup, std::stop_token stop) {
  // The worker dereferences the output without checking it, so a missing one is replaced here.
  if (!setup.output) setup.output = std::make_shared<DecoderOutput>();
  Worker(std::move(setup), std::move(stop)).run();
}

}  // namespace quarvel::script
