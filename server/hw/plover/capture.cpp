/*
 * Runs Plover captures on a thread of their own. readout performs one acquisition: it compiles the
 * triggers, programs the device, waits out the pre-trigger fill, arms, polls for the trigger and
 * feeds the stream to a parser that writes into the channel stores. capture_thread repeats it
 * while re-arming is on, halts the device after each pass and turns an error into the status the
 * session sees. The command order matters, since the engines are loaded while the run is stopped
 * and streaming starts only after the trigger.
 */
#include "hw/plover/capture.h"

#include <chrono>

#include "core/log.h"
#include "hw/stream/window_writers.h"
#include "hw/transports/family_link.h"

namespace quarvel::hw::plover {
namespace {

using namespace std::chrono_literals;
using K = PloverError::Kind;
using PloverResult = Result<void, PloverError>;

// Returns from the enclosing function on a link error, so it fits only functions whose result can
// take a PloverError. The do/while makes it act as a single statement.
#define PLOVER_LINK(expr)                                                  \
  do {                                                                     \
    if (auto r_ = (expr); !r_) return err(PloverError::link(r_.error())); \
  } while (0)

struct Programs {
  braidmatch::BraidProgram a, b;
};

// An unused trigger keeps its default program, so the upload and prescaler steps need no special
// case for it.
Result<Programs, PloverError> compile(const TriggerSetup& t) {
  Programs out;
  for (auto [def, prog] : {std::pair{&t.a, &out.a}, std::pair{&t.b, &out.b}}) {
    if (def->is_none()) continue;
    auto compiled = braidmatch::compile(*def, braidmatch::kPlover);
    if (!compiled) return err(PloverError{K::TriggerConfig, compiled.error(), 0, false});
    *prog = std::move(*compiled);
  }
  return out;
}

// A stop request also returns success, so the caller has to check the token itself to tell a stop
// from a finished acquisition.
PloverResult readout(PloverDevice& d, const PloverCaptureConfig& c, WindowWriters& out, std::stop_token stop) {
  PloverLink& link = d.link;
  Clock& clock = link.clock();
  CaptureStatus& status = out.status();
  status.set_state(CaptureState::configuring);
  const auto code = rate_code(c.sample_rate);
  if (!code) return err(PloverError{K::UnsupportedRate, {}, c.sample_rate, false});
  auto programs = compile(c.trigger);
  if (!programs) return err(programs.error());
  const uint64_t samples = static_cast<uint64_t>(std::max<int64_t>(c.samples, 1));
  // The pre-trigger part is capped at the whole capture, which keeps the subtraction below from
  // wrapping: 1000 samples with 1200 wanted before the trigger gives pre = 1000 and post = 0.
  const uint64_t pre = std::min(pre_samples(c), samples);
  const uint64_t post = samples - pre;

  // Run and stream are halted before the step memory is touched, as the device may still be active
  // from an earlier pass.
  PLOVER_LINK(link.send_command(kCmdRun, kRunStop));
  PLOVER_LINK(link.send_command(kCmdStream, 0));
  std::vector<uint32_t> clear = step_clear_words();
  clear.push_back(0);
  PLOVER_LINK(link.send_commands(kCmdStepMemory, clear));
  PLOVER_LINK(upload_steps(link, 1, programs->a.words));
  PLOVER_LINK(upload_steps(link, 2, programs->b.words));
  // The word depends on the size of both programs, so it comes after compiling. It is used again
  // below to work out how long the fill takes.
  const uint32_t steps = pretrigger_word(c, programs->a.words.size(), programs->b.words.size());
  PLOVER_LINK(link.send_command(kCmdSteps, steps));
  PLOVER_LINK(link.send_command(kCmdPrescalerA, programs->a.prescaler & 0xFFFFFF));
  PLOVER_LINK(link.send_command(kCmdPrescalerB, programs->b.prescaler & 0xFFFFFF));
  status.set_state(CaptureState::purging);
  PLOVER_LINK(link.purge());
  status.set_state(CaptureState::configuring);
  PLOVER_LINK(link.send_command(kCmdRate, *code));
  PLOVER_LINK(link.send_command(kCmdThreshold, threshold_code(c.threshold_mv)));
  PLOVER_LINK(link.send_command(kCmdMode, trigger_mode_bits(c.trigger)));
  PLOVER_LINK(link.send_command(kCmdRun, kRunFill));

  // Fill time in milliseconds plus a 100 ms margin: 50,000 samples at 1,000,000 Hz give 50 + 100 =
  // 150. The lower bound of 1 on the rate avoids a division by zero.
  const uint64_t wait = pretrigger_samples(c, steps) * 1000 / std::max<uint32_t>(c.sample_rate, 1) + 100;
  status.ms_total.store(wait);
  status.ms_left.store(wait);
  status.set_state(CaptureState::pretrigger);
  // Sleeps in slices of at most 100 ms so that a stop is noticed soon. A wait of 150 sleeps 100,
  // then 50, and the negative remainder is shown as 0.
  for (int64_t left = static_cast<int64_t>(wait); left > 0;) {
    if (stop.stop_requested()) {
      status.ms_total.store(0);
      status.ms_left.store(0);
      return {};
    }
    clock.sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 100)));
    left -= 100;
    status.ms_left.store(static_cast<uint64_t>(std::max<int64_t>(left, 0)));
  }
  status.ms_total.store(0);
  status.ms_left.store(0);

  PLOVER_LINK(link.send_command(kCmdRun, kRunArm));
  status.set_state(CaptureState::waiting_trigger);
  for (;;) {
    // Waiting for the trigger has no time limit; only a trigger, a link error or a stop ends it.
    if (stop.stop_requested()) return {};
    auto st = link.read_status();
    if (!st) return err(PloverError::link(st.error()));
    if (st->triggered) break;
    clock.sleep_for(100ms);
  }

  status.set_state(CaptureState::sampling);
  PloverParser<WindowWriters> parser(out, pre, post, !c.triggered());
  // Bytes left from the status polling would be parsed as frames, so the input is emptied before
  // the stream is switched on.
  PLOVER_LINK(link.clear_input());
  PLOVER_LINK(link.send_command(kCmdStream, 1));
  auto last_data = clock.now();
  while (!stop.stop_requested()) {
    auto bytes = link.read_for(kFrameBytes, 200ms);
    if (!bytes) {
      // Samples parsed before the error are still published, so the part already received remains
      // visible.
      if (parser.started()) parser.publish();
      return err(PloverError::link(bytes.error()));
    }
    // One empty read is only a pause. The loop gives up once more than 1500 ms have passed since
    // the last data, and that ending counts as success.
    if (bytes->empty()) {
      // The stream has ended.
      if (clock.now() - last_data > 1500ms) break;
      continue;
    }
    last_data = clock.now();
    if (auto at = parser.feed(*bytes)) {
      if (parser.started()) parser.publish();
      return err(PloverError{
          K::Corrupted, "stream misaligned at byte " + std::to_string(*at) + " (alignment marker missing)", 0, false});
    }
    if (parser.started()) {
      parser.publish();
      if (parser.done()) break;
    }
  }
  PLOVER_LINK(link.send_command(kCmdRun, kRunStop));
  PLOVER_LINK(link.send_command(kCmdStream, 0));
  PLOVER_LINK(link.purge());
  return {};
}

void capture_thread(std::unique_ptr<PloverDevice> d, const PloverCaptureConfig& c, DataGenHandle counter,
                    std::vector<TrsStoreRef>& stores, std::shared_ptr<CaptureStatus> status, std::stop_token stop) {
  WindowWriters out(stores, status, std::move(counter), "plover", c.triggered());
  const bool rearm = c.rearm && c.triggered();
  for (;;) {
    // readout returns early on errors and on some stops without halting the device, so run and
    // stream are switched off here after every pass. Those results are ignored in order to keep
    // readout's own error.
    PloverResult r = readout(*d, c, out, stop);
    (void)d->link.send_command(kCmdRun, kRunStop);
    (void)d->link.send_command(kCmdStream, 0);
    out.publish_all();
    if (!r) {
      const std::string text = r.error().message();
      log_info("plover capture failed: {}", text);
      status->fail(text);
      return;
    }
    // Re-arming needs a trigger; without one the capture is a single pass. A stopped capture also
    // ends as done, not as failed.
    if (!rearm || stop.stop_requested()) break;
  }
  status->set_state(CaptureState::done);
}

}  // namespace

// Each 64-bit step becomes several command words that carry the engine and the step index. The
// first failed command ends the upload, leaving the later steps unwritten.
LinkResult upload_steps(PloverLink& link, uint32_t select, const std::vector<uint64_t>& words) {
  for (uint32_t i = 0; i < words.size(); ++i)
    for (uint32_t arg : step_write_words(select, i, words[i]))
      if (auto r = link.send_command(kCmdStepMemory, arg); !r) return r;
  return {};
}

CaptureSession start_capture(std::unique_ptr<PloverDevice> device, const PloverCaptureConfig& config,
                             DataGenHandle trigger_counter, CaptureThreads& threads,
                             const ::quarvel::demo::ThreadStarter& starter) {
  // The configuration and counter are captured by value because the thread can outlive this call
  // and its reference parameters.
  return start_device_capture(kChannels, std::move(device), threads, starter,
                              [config, trigger_counter](std::unique_ptr<PloverDevice> d,
                                                        std::vector<TrsStoreRef> stores,
                                                        std::shared_ptr<CaptureStatus> status, std::stop_token stop) {
                                capture_thread(std::move(d), config, trigger_counter, stores, std::move(status), stop);
                              });
}

}  // namespace quarvel::hw::plover
