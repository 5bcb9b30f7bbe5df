/*
 * Plays a pattern out of the device on a separate thread. start_generator builds the session and
 * hands the device to that thread, which calls run_generator to reset the device, load the pattern
 * through upload_pattern, start the replay and wait for its end or a stop request. The thread then
 * asks the device to go idle whatever the result was, and reports done or failed through the
 * status it shares with the session.
 */
#include "hw/curlew/generator.h"

#include <algorithm>
#include <chrono>

#include "core/log.h"

namespace quarvel::hw::curlew {
namespace {

using namespace std::chrono_literals;
using K = CurlewError::Kind;

// Leaves the calling function at the first failure, so a command sequence can end halfway; the
// thread's reset to idle follows in that case too.
#define CURLEW_TRY(expr)                               \
  do {                                                 \
    if (auto r_ = (expr); !r_) return err(r_.error()); \
  } while (0)

}  // namespace

CurlewResult upload_pattern(CurlewDevice& d, const CurlewCaptureConfig& c, const std::vector<uint8_t>& pattern) {
  if (c.generator_samples <= 0 || pattern.empty()) return err(CurlewError::of(K::NothingToGenerate));
  const size_t n = std::min<size_t>(static_cast<size_t>(c.generator_samples), pattern.size());
  const std::vector<uint8_t> packed = pack_pattern(pattern, n);
  CURLEW_TRY(write(d, {kControl, kStop}));
  d.clock.sleep_for(5ms);
  // Loading uses flags 1, 0; run_generator sends the configuration again with 0, 1 before the
  // replay.
  auto frame = encode_config(c, {}, 0, false, 1, 0);
  if (!frame) return err(CurlewError::config(frame.error()));
  CURLEW_TRY(write(d, *frame));
  CURLEW_TRY(write(d, std::vector<uint8_t>(kUploadHeader.begin(), kUploadHeader.end())));
  // 4,000,000 samples pack into 2,000,000 bytes, which go out as 62 full pieces and one of 16,000.
  for (size_t at = 0; at < packed.size(); at += kUploadPiece) {
    const size_t end = std::min(packed.size(), at + kUploadPiece);
    CURLEW_TRY(write(d, std::vector<uint8_t>(packed.begin() + static_cast<std::ptrdiff_t>(at),
                                             packed.begin() + static_cast<std::ptrdiff_t>(end))));
  }
  CURLEW_TRY(send_control(d, kStop));
  log_info("{} generator: {} samples loaded", model_info(c.model).id, 2 * packed.size());
  return {};
}

CurlewResult run_generator(CurlewDevice& d, const CurlewCaptureConfig& c, const std::vector<uint8_t>& pattern,
                           CaptureStatus& status, std::stop_token stop) {
  status.set_state(CaptureState::configuring);
  CURLEW_TRY(reset_to_idle(d));
  CURLEW_TRY(upload_pattern(d, c, pattern));
  auto frame = encode_config(c, {}, 0, false, 0, 1);
  if (!frame) return err(CurlewError::config(frame.error()));
  CURLEW_TRY(write(d, *frame));
  CURLEW_TRY(write(d, {kControl, c.generator_loop ? kReplayLoop : kReplayOnce}));
  d.clock.sleep_for(5ms);
  status.set_state(CaptureState::sampling);

  const double seconds = static_cast<double>(c.generator_samples) / std::max<uint32_t>(c.sample_rate, 1);
  const auto duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  const auto deadline = d.clock.now() + duration;
  // The replay time is calculated, not read back from the device. 250,000 samples at 1 MHz take
  // 250 ms, polled in steps of 100 ms, so the wait ends after about 300 ms. The upper bound limits
  // how long a stop request goes unnoticed.
  const auto step = std::clamp<std::chrono::nanoseconds>(duration, 1ms, 100ms);
  // A stop counts as success, so the thread reports done.
  if (stop.stop_requested()) return {};
  if (c.generator_loop) {
    while (!stop.stop_requested()) d.clock.sleep_for(step);
    return {};
  }
  while (d.clock.now() < deadline) {
    d.clock.sleep_for(step);
    if (stop.stop_requested()) break;
  }
  return {};
}

CaptureSession start_generator(std::unique_ptr<CurlewDevice> device, const CurlewCaptureConfig& config,
                               std::vector<uint8_t> pattern, std::vector<TrsStoreRef> stores, CaptureThreads& threads,
                               const ::quarvel::demo::ThreadStarter& starter) {
  auto status = std::make_shared<CaptureStatus>();
  std::stop_source stop;
  // Must be read before the stores move into the session.
  const int64_t length = stores.empty() ? 0 : std::max<int64_t>(stores.front()->snapshot().end_sample, 0);
  CaptureSession session = CaptureSession::create(std::move(stores), status, stop);
  // The starter takes a std::function, which needs a copyable callable; the shared pointer lets
  // the closure carry the move-only device.
  auto owned = std::make_shared<std::unique_ptr<CurlewDevice>>(std::move(device));
  auto body = [owned, config, pattern = std::move(pattern), status, length, token = stop.get_token()] {
    std::unique_ptr<CurlewDevice> d = std::move(*owned);
    status->last_sample.store(static_cast<uint64_t>(length));
    CurlewResult r = run_generator(*d, config, pattern, *status, token);
    // The device stops replaying here, also after a stop request.
    (void)reset_to_idle(*d);
    if (r) {
      status->set_state(CaptureState::done);
      return;
    }
    const std::string text = r.error().message();
    log_info("{} generation failed: {}", model_info(config.model).id, text);
    status->fail(text);
  };
  if (!threads.start(starter, std::move(body))) status->fail("failed to spawn thread");
  return session;
}

}  // namespace quarvel::hw::curlew
