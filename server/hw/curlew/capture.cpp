/*
 * Runs a hardware capture in the background and fills four channel stores from the device's
 * memory. The thread makes one pass, or repeats it when a triggered capture re-arms: configure,
 * wait for the trigger word, wait for the end marker, then read the memory. These replies share
 * one receive queue, so each must be consumed or purged before the next is expected. The status
 * object carries the state and sample positions to the session, and the stop token is polled in
 * each waiting loop.
 */
#include "hw/curlew/capture.h"

#include <chrono>

#include <fmt/format.h>

#include "core/log.h"
#include "hw/curlew/generator.h"
#include "hw/transports/family_link.h"

namespace quarvel::hw::curlew {
namespace {

using namespace std::chrono_literals;
using K = CurlewError::Kind;

// Returns a failed call's error from the enclosing function and drops the value of a good one,
// which is how the drain loop in readout discards bytes. The do-while makes it a single statement,
// so it can follow a bare if.
#define CURLEW_TRY(expr)                               \
  do {                                                 \
    if (auto r_ = (expr); !r_) return err(r_.error()); \
  } while (0)

// How long the memory read waits for data before the device counts as stalled.
constexpr auto kReadSilence = 5s;

std::string optional_byte(const std::vector<uint8_t>& got) {
  return got.empty() ? std::string("None") : fmt::format("Some({})", got[0]);
}

// Reads the capture memory after 0xF0 0x06: the part from the origin on is
// the oldest and is decoded as it arrives; the part before it waits in the
// head buffer and comes last.
CurlewResult read_memory(CurlewDevice& d, const CurlewCaptureConfig& c, uint64_t origin, ChannelWriters& out,
                         CaptureStatus& status, std::stop_token stop) {
  // Four channels take four bits a sample, so a byte holds two samples: 4000 samples are 2000
  // bytes.
  const uint64_t length = static_cast<uint64_t>(c.samples) / 2;
  CurlewDecoder<ChannelWriters> decoder(out, c.samples, invert_mask(differential_mask(c)));
  auto publish = [&] {
    decoder.publish();
    if (decoder.started()) status.last_sample.store(static_cast<uint64_t>(decoder.position()));
  };
  std::vector<uint8_t> head;
  head.reserve(origin);
  uint64_t got = 0;
  auto last_data = d.clock.now(), last_publish = d.clock.now();
  while (got < length) {
    if (stop.stop_requested()) {
      // The head is the newest part: without the rest between it and the
      // tail it would land at the wrong time, so only the tail is kept.
      publish();
      return {};
    }
    auto n = queue_depth(d);
    if (!n) return err(n.error());
    if (*n == 0) {
      // The silence is counted from the last read that brought data, so a long read-out is no
      // stall while bytes keep coming.
      if (d.clock.now() - last_data > kReadSilence) {
        publish();
        return err(CurlewError::of(K::Stalled));
      }
      // What arrived before a pause is shown during it.
      if (d.clock.now() - last_publish >= 50ms) {
        publish();
        last_publish = d.clock.now();
      }
      d.clock.sleep_for(10ms);
      continue;
    }
    // Capped at what is left of the memory, so head and tail together come to exactly length
    // bytes.
    auto bytes = read(d, std::min<uint64_t>(*n, length - got));
    if (!bytes) {
      publish();
      return err(bytes.error());
    }
    if (bytes->empty()) continue;
    last_data = d.clock.now();
    // Splits a chunk that straddles the origin. With origin 120, got 100 and 50 bytes read, the
    // first 20 go to the head and the other 30 are decoded now.
    const size_t to_head = static_cast<size_t>(std::min<uint64_t>(origin > got ? origin - got : 0, bytes->size()));
    head.insert(head.end(), bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(to_head));
    decoder.feed(std::span(*bytes).subspan(to_head));
    got += bytes->size();
    if (d.clock.now() - last_publish >= 50ms) {
      publish();
      last_publish = d.clock.now();
    }
  }
  // The same decoder takes the head after the tail, so the sample positions run on without a gap.
  decoder.feed(head);
  publish();
  return {};
}

}  // namespace

// A stopped pass and a finished one both return success, so the caller has to look at the stop
// token itself. The early returns leave the device as it is; the caller puts it back to idle.
CurlewResult readout(CurlewDevice& d, const CurlewCaptureConfig& c, const std::vector<uint8_t>& pattern,
                     ChannelWriters& out, CaptureStatus& status, const DataGenHandle& trigger_counter,
                     uint64_t& passes, std::stop_token stop) {
  status.set_state(CaptureState::configuring);
  std::vector<uint32_t> steps;
  uint32_t prescaler = 0;
  // The trigger is compiled before anything is written, so a bad one fails without touching the
  // device. With no trigger the steps stay empty and the prescaler stays 0.
  if (const TriggerDef& def = engine_definition(c.trigger); !def.is_none()) {
    auto program = braidmatch::compile(def, braidmatch::kCurlew);
    if (!program) return err(CurlewError{K::TriggerConfig, program.error(), 0});
    auto narrow = step_words_u32(program->words);
    if (!narrow) return err(CurlewError{K::TriggerConfig, "a step word does not fit the device's 32 bits", 0});
    steps = std::move(*narrow);
    prescaler = program->prescaler;
  }
  const bool mixed = c.operation == 2;
  // The device gets the prescaler plus one, held to 65535: 0 becomes 1, and 65535 would become
  // 65536 but is cut to 65535. The sum is made in 64 bits so it cannot wrap.
  const uint16_t prescale = static_cast<uint16_t>(std::min<uint64_t>(uint64_t{prescaler} + 1, 65535));
  auto frame = encode_config(c, steps, prescale, true, 1, mixed ? 1 : 0);
  if (!frame) return err(CurlewError::config(frame.error()));

  status.set_state(CaptureState::purging);
  CURLEW_TRY(reset_to_idle(d));
  status.set_state(CaptureState::configuring);
  if (mixed) CURLEW_TRY(upload_pattern(d, c, pattern));
  CURLEW_TRY(write(d, *frame));
  d.clock.sleep_for(5ms);

  if (mixed) {
    CURLEW_TRY(send_control(d, kStartMixed));
    d.clock.sleep_for(10ms);
    CURLEW_TRY(send_control(d, kStop));
    d.clock.sleep_for(10ms);
    // Empties the queue after the short first run. Bytes left here would be taken for the trigger
    // word once the real run starts.
    for (;;) {
      if (stop.stop_requested()) return {};
      auto n = queue_depth(d);
      if (!n) return err(n.error());
      if (*n == 0) break;
      CURLEW_TRY(read(d, *n));
      d.clock.sleep_for(10ms);
    }
    CURLEW_TRY(send_control(d, kStartMixed));
  } else {
    CURLEW_TRY(send_control(d, kArm));
  }

  status.set_state(CaptureState::waiting_trigger);
  const char* id = model_info(c.model).id;
  const int64_t total = c.operation == 1 ? 0 : c.samples / 4;
  RingOrigin origin;
  for (;;) {
    if (stop.stop_requested()) return {};
    auto n = queue_depth(d);
    if (!n) return err(n.error());
    // Waits for the whole three-byte word. It arrives low byte first, so 0x34 0x12 0x01 reads as
    // 0x011234.
    if (*n > 2) {
      auto word = read(d, 3);
      if (!word) return err(word.error());
      if (word->size() < 3) return err(CurlewError::of(K::Stalled));
      const uint32_t w = (*word)[0] | uint32_t{(*word)[1]} << 8 | uint32_t{(*word)[2]} << 16;
      origin = ring_origin(w, pretrigger_words(c), total);
      log_info("{} trig: word {:#x} origin byte {} trigger sample {}", id, w, origin.origin_byte,
               origin.trigger_sample);
      break;
    }
    d.clock.sleep_for(10ms);
  }
  status.set_state(CaptureState::sampling);
  // An origin beyond the memory would read unrelated bytes as the capture.
  const uint64_t length = static_cast<uint64_t>(c.samples) / 2;
  if (origin.origin_byte > length)
    return err(CurlewError::corrupted(
        fmt::format("ring origin byte {} lies outside the {} bytes of the capture memory", origin.origin_byte, length)));

  // The wait is the time the post-trigger samples take plus three seconds: 500000 samples at 1 MHz
  // give 3.5 s. A rate of 0 counts as 1 to keep the division finite.
  const double post_seconds = static_cast<double>(post_trigger_samples(c)) / std::max<uint32_t>(c.sample_rate, 1);
  const auto deadline = d.clock.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::duration<double>(post_seconds)) + 3s;
  for (;;) {
    if (stop.stop_requested()) return {};
    auto n = queue_depth(d);
    if (!n) return err(n.error());
    if (*n > 0) {
      auto marker = read(d, 1);
      if (!marker) return err(marker.error());
      if (marker->empty() || (*marker)[0] != kEndMarker)
        return err(CurlewError::corrupted("expected the end-of-capture marker, got " + optional_byte(*marker)));
      break;
    }
    if (d.clock.now() >= deadline) return err(CurlewError::of(K::Stalled));
    d.clock.sleep_for(10ms);
  }

  CURLEW_TRY(reset_to_idle(d));
  // The old data goes only once the end marker has been seen, so a stop or a failure during the
  // waits keeps what the previous pass captured.
  for (auto& w : out.writers) w.reset();
  // A re-armed pass replaces the data the clients hold.
  if (passes++ && trigger_counter) trigger_counter->fetch_add(1);
  status.last_sample.store(0);
  if (c.triggered()) status.trigger_sample.store(origin.trigger_sample);
  // Must follow the reset above, whose purge would otherwise throw away memory bytes already on
  // their way.
  CURLEW_TRY(send_control(d, kSendMemory));
  return read_memory(d, c, origin.origin_byte, out, status, stop);
}

namespace {

void capture_thread(std::unique_ptr<CurlewDevice> d, const CurlewCaptureConfig& c, DataGenHandle counter,
                    const std::vector<uint8_t>& pattern, std::vector<TrsStoreRef>& stores, CaptureStatus& status,
                    std::stop_token stop) {
  ChannelWriters out;
  // The order of the stores is the channel number, since the decoder's pushes index the writers by
  // channel.
  for (auto& s : stores) out.writers.push_back(s->writer());
  const bool rearm = c.rearm && c.triggered();
  // Counts the passes that reached their data. The first finds 0 and leaves the trigger counter
  // alone; the second finds 1 and raises it.
  uint64_t passes = 0;
  for (;;) {
    CurlewResult r = readout(*d, c, pattern, out, status, counter, passes, stop);
    (void)reset_to_idle(*d);
    // Publishes on failure and stop too, so samples decoded before the pass broke off stay
    // visible.
    for (auto& w : out.writers) w.publish();
    if (!r) {
      const std::string text = r.error().message();
      log_info("{} capture failed: {}", model_info(c.model).id, text);
      status.fail(text);
      return;
    }
    if (!rearm || stop.stop_requested()) break;
  }
  status.set_state(CaptureState::done);
}

}  // namespace

CaptureSession start_capture(std::unique_ptr<CurlewDevice> device, const CurlewCaptureConfig& config,
                             DataGenHandle trigger_counter, std::vector<uint8_t> pattern, CaptureThreads& threads,
                             const ::quarvel::demo::ThreadStarter& starter) {
  // The configuration is copied and the pattern moved into the closure, because the thread can
  // outlive this call's arguments.
  return start_device_capture(
      4, std::move(device), threads, starter,
      [config, trigger_counter, pattern = std::move(pattern)](std::unique_ptr<CurlewDevice> d,
                                                             std::vector<TrsStoreRef> stores,
                                                             std::shared_ptr<CaptureStatus> status,
                                                             std::stop_token stop) {
        capture_thread(std::move(d), config, trigger_counter, pattern, stores, *status, stop);
      });
}

}  // namespace quarvel::hw::curlew
