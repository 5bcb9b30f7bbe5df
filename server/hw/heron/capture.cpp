/*
 * Drives one Heron capture from arming to its final state. start_capture hands the device to
 * start_device_capture, whose callback enters run; run repeats arm_and_read for as long as the
 * settings ask for it. Samples flow from the device queue through the parser into the window
 * writers, while state and errors reach the session through the shared CaptureStatus. A stop
 * request is polled in both loops and ends them without an error.
 */
#include "hw/heron/capture.h"

#include <chrono>

#include "core/log.h"
#include "hw/heron/protocol.h"
#include "hw/stream/window_writers.h"
#include "hw/transports/family_link.h"

namespace quarvel::hw::heron {
namespace {

using namespace std::chrono_literals;
using Clk = std::chrono::steady_clock;

struct Capture {
  std::unique_ptr<HeronDevice> device;
  Settings settings;
  std::vector<TrsStoreRef> stores;
  std::shared_ptr<CaptureStatus> status;
  std::stop_token stop;
  DataGenHandle data_gen;
};

constexpr auto kStallAfter = 2s;  // without data while the device should be sending

// One arming: set-up, the wait for data and the read loop. Stops without
// error when asked to.
HeronResult arm_and_read(Capture& c, WindowWriters& out) {
  HeronDevice& d = *c.device;
  CaptureStatus& status = *c.status;
  status.set_state(CaptureState::configuring);
  // Compiled before anything is sent, so a trigger that cannot be expressed fails without touching
  // the device.
  auto programs = compile_trigger(c.settings.trigger);
  if (!programs) return err(programs.error());
  status.set_state(CaptureState::purging);
  // Leftover bytes would make the queue depth nonzero and end the wait below before the new
  // capture has sent anything.
  if (auto r = flush(d); !r) return r;
  if (auto r = send(d, kArmPrelude); !r) return r;
  d.clock.sleep_for(50ms);
  status.set_state(CaptureState::configuring);
  if (is_heron_x(d.serial()))
    if (auto r = set_terminations(d, c.settings.industrial); !r) return r;
  auto command = arming_command(c.settings, programs->first, programs->second);
  if (!command) return err(command.error());
  if (auto r = send(d, *command); !r) return r;

  status.set_state(CaptureState::waiting_trigger);
  // Without a trigger the device fires at once and sends at once: silence
  // then is a stall, bounded as the read loop bounds it. With one, the wait
  // for the trigger has no end.
  const bool fires_at_once = !has_trigger(c.settings.trigger);
  const auto armed = d.clock.now();
  for (;;) {
    if (c.stop.stop_requested()) return {};
    auto n = queue_depth(d);
    if (!n) return err(n.error());
    if (*n) break;
    if (fires_at_once && d.clock.now() - armed > kStallAfter) return err(HeronError::of(HeronError::Kind::Stalled));
    d.clock.sleep_for(10ms);
  }

  status.set_state(CaptureState::sampling);
  StreamParser<WindowWriters> parser(out, c.settings);
  // Both clocks start only now, so a long wait for the trigger does not count towards the stall
  // limit.
  auto last_data = Clk::now(), last_publish = Clk::now();
  std::vector<uint8_t> buf;
  const uint8_t request[1] = {kReadRequest};
  for (;;) {
    if (parser.done() || c.stop.stop_requested()) {
      parser.publish(true);
      return {};
    }
    if (auto r = send(d, request); !r) return r;
    auto n = queue_depth(d);
    if (!n) return err(n.error());
    // Reads are rounded down to an even count, so a single queued byte is as good as none.
    // last_data is left alone, and the stall limit keeps running.
    if (*n <= 1) {
      if (Clk::now() - last_data > kStallAfter) return err(HeronError::of(HeronError::Kind::Stalled));
      continue;
    }
    // The queue depth is the device's word: never more than 4 MiB at once.
    const size_t want = std::min<size_t>(*n & ~uint32_t{1}, kMaxRead);
    // An odd last byte stays queued for the next round: a depth of 7 reads 6.
    if (auto r = d2xx::read(d.link, want, buf); !r) return err(HeronError{HeronError::Kind::D2xx, r.error().message(), 0});
    if (buf.empty()) continue;
    last_data = Clk::now();
    const bool was_done = parser.done();
    parser.feed(buf);
    const bool due = was_done || Clk::now() - last_publish >= 50ms;
    if (due) last_publish = Clk::now();
    parser.publish(due);
  }
}

void run(Capture c) {
  WindowWriters out(c.stores, c.status, c.data_gen, "heron", has_trigger(c.settings.trigger));
  for (;;) {
    HeronResult r = arm_and_read(c, out);
    (void)stop_streaming(*c.device);
    (void)wait_quiet(*c.device);
    // Runs before the result is examined, so windows filled ahead of a failure are published too.
    out.publish_all();
    if (!r) {
      const std::string text = r.error().message();
      log_info("heron capture failed: {}", text);
      c.status->fail(text);
      return;
    }
    // Re-arms only in normal mode with a trigger and no stop request; without a trigger one pass
    // is the whole capture.
    if (!c.settings.normal_mode || !has_trigger(c.settings.trigger) || c.stop.stop_requested()) break;
  }
  c.status->set_state(CaptureState::done);
}

}  // namespace

// The callback holds its own copy of the settings, so the caller's reference need not outlive this
// call.
CaptureSession start_capture(std::unique_ptr<HeronDevice> device, const Settings& settings, DataGenHandle data_gen,
                             CaptureThreads& threads, const ::quarvel::demo::ThreadStarter& starter) {
  return start_device_capture(kChannels, std::move(device), threads, starter,
                              [settings, data_gen](std::unique_ptr<HeronDevice> d, std::vector<TrsStoreRef> stores,
                                                   std::shared_ptr<CaptureStatus> status, std::stop_token stop) {
                                run(Capture{std::move(d), settings, std::move(stores), std::move(status), stop, data_gen});
                              });
}

}  // namespace quarvel::hw::heron
