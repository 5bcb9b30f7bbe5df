/*
 * Drives one capture from register set-up to the last published transition, on a thread that owns
 * the device. Each pass programs the registers, waits out the pre-trigger fill, arms, polls for
 * the trigger and then reads the pipe, while a second thread parses the blocks. Blocks circulate
 * between the two threads: the reader fills an empty one, the parser consumes it and hands it
 * back. Progress and the final outcome go through the shared CaptureStatus, and the stop token is
 * polled in every waiting loop. A requested stop counts as success, so an error result means a
 * real failure.
 */
#include "hw/egret/capture.h"

#include <chrono>

#include "core/log.h"
#include "hw/driver/env_switches.h"
#include "hw/stream/parse_lane.h"
#include "hw/transports/family_link.h"
#include "hw/stream/window_writers.h"

namespace quarvel::hw::egret {
namespace {

using namespace std::chrono_literals;
using Clk = std::chrono::steady_clock;
using EgretResult = Result<void, EgretError>;

// What the capture thread owns. It is passed to run by value, so the device is released when run
// is over.
struct Capture {
  std::unique_ptr<EgretDevice> device;
  Settings settings;
  std::vector<TrsStoreRef> stores;
  std::shared_ptr<CaptureStatus> status;
  std::stop_token stop;
  DataGenHandle data_gen;
};

bool capture_has_trigger(const TriggerSetup& t) { return !t.a.is_none() || !t.b.is_none(); }

// Sampling without a byte for this long (outside state mode) is a stall: at
// its slowest rate a healthy device fills a read within a fraction of a
// second, and every read waits at most 1.5 s.
constexpr auto kStallAfter = 15s;

// The lane: frames to transitions until the parser is done or the reader
// has gone.
EgretResult lane_body(FrameParser<WindowWriters>& parser, LaneReceiver<Block>& blocks, LaneSender<Block>& buffers) {
  // Starting from now means the first timed publish comes 50 ms in. With blocks at 20, 40 and 60
  // ms, the one at 60 is due.
  auto last_publish = Clk::now();
  for (;;) {
    std::optional<Block> block = blocks.recv();
    if (!block) {
      parser.publish(true);
      return {};
    }
    if (!block->empty()) {
      // Parsed transitions are published before the error is returned, so what came before the
      // corrupt data is kept.
      if (auto r = parser.feed(*block); !r) {
        parser.publish(true);
        return err(EgretError::corrupted(r.error().text()));
      }
      const bool was_done = parser.done();
      const bool due = was_done || Clk::now() - last_publish >= 50ms;
      if (due) last_publish = Clk::now();
      parser.publish(due);
      // Asked again instead of reusing was_done, because publish runs in between and the parser
      // may have finished there.
      if (parser.done()) {
        parser.publish(true);
        return {};
      }
    }
    // Empty blocks come through here too. Each must go back, or the reader would run out of
    // buffers.
    block->clear();
    (void)buffers.send(std::move(*block));
  }
}

// Reads the pipe until a stop, an error or the end of the parse lane. The lane holds the parser by
// reference, so the parser is declared first and the exits from the loop all lead to the join.
EgretResult read_loop(Capture& c, WindowWriters& out) {
  EgretDevice& d = *c.device;
  FrameParser<WindowWriters> parser(out, c.settings);
  auto lane = ParseLane<EgretResult>::spawn(
      "egret-parse", [&parser](LaneReceiver<Block>& blocks, LaneSender<Block>& buffers) {
        return lane_body(parser, blocks, buffers);
      });
  const uint64_t ceiling = std::min<uint64_t>(d3xx::max_read(), kMaxTransfer);
  // A paused external clock sends nothing for as long as it pauses.
  const bool watch_stall = c.settings.state_edge == StateEdge::timing;
  auto last_data = d.clock.now();
  std::optional<EgretError> read_error;
  while (!c.stop.stop_requested()) {
    // The short wait keeps a stop request noticed within 100 ms while the parser holds the
    // buffers. A closed channel means that the parser has finished or failed, and the join tells
    // which.
    std::optional<Block> buffer = lane.buffers().recv_for(100ms);
    if (!buffer) {
      if (lane.buffers().closed()) break;
      continue;
    }
    auto status = read_status(d);
    if (!status) {
      read_error = status.error();
      break;
    }
    const size_t size = read_size(status->fill, c.settings.sample_rate, ceiling);
    // In state mode with nothing buffered the external clock may be paused, so the read gives up
    // after 500 ms and the stop token is looked at sooner.
    const uint32_t timeout = status->fill == 0 && c.settings.state_edge != StateEdge::timing ? 500 : 1500;
    if (auto r = d3xx::read_pipe(d.link, size, timeout, *buffer); !r) {
      read_error = d3(r.error());
      break;
    }
    if (!buffer->empty()) {
      last_data = d.clock.now();
    } else if (watch_stall && d.clock.now() - last_data > kStallAfter) {
      read_error = EgretError{EgretError::Kind::Stalled, {}};
      break;
    }
    // An empty read is sent as well, since this buffer returns to the pool through the lane.
    if (!lane.blocks().send(std::move(*buffer))) break;
  }
  // Joined before any return, so the parser is no longer in use. A read error outranks the lane's
  // own result.
  auto result = std::move(lane).join();
  if (read_error) return err(*read_error);
  if (!result) return err(EgretError::corrupted("parse thread panicked"));
  return *result;
}

EgretResult arm_and_read(Capture& c, WindowWriters& out) {
  EgretDevice& d = *c.device;
  CaptureStatus& status = *c.status;
  const Settings& s = c.settings;
  status.set_state(CaptureState::configuring);
  // The rate, trigger and register words are checked before the first write, so settings that
  // cannot be encoded leave the registers untouched.
  if (auto code = rate_code(s.sample_rate); !code) return err(code.error());
  auto programs = compile_trigger(s.trigger);
  if (!programs) return err(programs.error());
  auto words = arming_words(s, programs->first, programs->second);
  if (!words) return err(words.error());
  // The top byte of a word is its register number, and write_register keeps the low 24 bits:
  // 0x0A000003 writes 3 to register 0x0A.
  for (uint32_t w : words->step_memory)
    if (auto r = write_register(d, static_cast<uint8_t>(w >> 24), w); !r) return r;
  for (uint32_t w : {words->steps, words->prescaler_a, words->prescaler_b, control_word(kRegRun, kRunStop)})
    if (auto r = write_register(d, static_cast<uint8_t>(w >> 24), w); !r) return r;
  d.clock.sleep_for(100ms);
  if (auto st = read_status(d); !st) return err(st.error());
  // The fill command goes last, so that filling starts with the rate, thresholds and mode already
  // in place.
  for (uint32_t w : {words->industrial, words->rate, words->thresholds, words->mode, control_word(kRegRun, kRunFill)})
    if (auto r = write_register(d, static_cast<uint8_t>(w >> 24), w); !r) return r;

  const uint64_t wait = prefill_ms(s);
  status.ms_total.store(wait);
  status.ms_left.store(wait);
  status.set_state(CaptureState::pretrigger);
  // Sleeps in slices so that a stop is seen within 100 ms: a wait of 250 leaves 150, 50 and then
  // 0. The test before the subtraction keeps the unsigned count from wrapping.
  for (uint64_t left = wait; left > 0;) {
    if (c.stop.stop_requested()) {
      status.ms_total.store(0);
      status.ms_left.store(0);
      return {};
    }
    d.clock.sleep_for(std::chrono::milliseconds(std::min<uint64_t>(left, 100)));
    left = left > 100 ? left - 100 : 0;
    status.ms_left.store(left);
  }
  status.ms_total.store(0);
  status.ms_left.store(0);

  if (auto r = write_register(d, kRegRun, kRunArm); !r) return r;
  status.set_state(CaptureState::waiting_trigger);
  for (;;) {
    // A stop here finds the device armed without a trigger, so the FPGA is rebooted to clear the
    // trigger engine. The result is dropped because the capture is ending anyway.
    if (c.stop.stop_requested()) {
      (void)reboot_fpga(d);
      return {};
    }
    auto st = read_status(d);
    if (!st) return err(st.error());
    if (st->triggered) break;
    d.clock.sleep_for(10ms);
  }
  status.set_state(CaptureState::sampling);
  return read_loop(c, out);
}

void run(Capture c) {
  // Created once, outside the loop, so re-armed passes write through the same writers.
  WindowWriters out(c.stores, c.status, c.data_gen, "egret", capture_has_trigger(c.settings.trigger));
  EgretResult r;
  for (;;) {
    r = arm_and_read(c, out);
    (void)write_register(*c.device, kRegRun, kRunStop);
    out.publish_all();
    // Re-arming needs a successful pass, normal mode and a real trigger; without a trigger one
    // pass is the whole capture.
    if (!r || !c.settings.normal_mode || !capture_has_trigger(c.settings.trigger) || c.stop.stop_requested()) break;
  }
  (void)write_register(*c.device, kRegRun, kRunStop);
  if (r) {
    c.status->set_state(CaptureState::done);
    return;
  }
  const std::string text = r.error().message();
  log_info("egret capture failed: {}", text);
  c.status->fail(text);
}

}  // namespace

CaptureSession start_capture(std::unique_ptr<EgretDevice> device, const Settings& settings, DataGenHandle data_gen,
                             CaptureThreads& threads, const ::quarvel::demo::ThreadStarter& starter) {
  // The settings are captured by copy, because the function may run after the caller's reference
  // has gone.
  return start_device_capture(kChannels, std::move(device), threads, starter,
                              [settings, data_gen](std::unique_ptr<EgretDevice> d, std::vector<TrsStoreRef> stores,
                                                   std::shared_ptr<CaptureStatus> status, std::stop_token stop) {
                                run(Capture{std::move(d), settings, std::move(stores), std::move(status), stop, data_gen});
                              });
}

}  // namespace quarvel::hw::egret
