// The hand-over between a capture thread and the rest of the server: the
// channel stores, the shared progress record and the stop request. The
// capture thread writes and watches a token of `stop`; the workspace reads
// and requests the stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/oci_sync.h"
#include "trs/trs_store.h"

namespace quarvel {

enum class CaptureState : uint8_t {
  configuring = 0,
  purging = 1,
  pretrigger = 2,
  waiting_trigger = 3,
  sampling = 4,
  done = 5,
  error = 6,
  preparing = 7,
};

// A state byte as readers see it: 8 and above read as error.
CaptureState capture_state_from_byte(uint8_t b);
std::string_view capture_state_name(CaptureState s);
inline std::string_view capture_state_name(uint8_t b) { return capture_state_name(capture_state_from_byte(b)); }
// Running: neither done nor error (nor a byte that reads as error).
inline bool capture_state_running(uint8_t b) { return b < 8 && b != 5 && b != 6; }

class CaptureStatus {
 public:
  // Stores the reason first, then the state, so whoever sees "error" finds it.
  void fail(std::string text);
  std::optional<std::string> error() const;

  std::atomic<uint64_t> last_sample{0};
  std::atomic<int64_t> trigger_sample{-1};
  std::atomic<uint64_t> ms_left{0};
  std::atomic<uint64_t> ms_total{0};
  std::atomic<uint8_t> state{0};

  void set_state(CaptureState s) { state.store(static_cast<uint8_t>(s), std::memory_order_release); }
  uint8_t state_byte() const { return state.load(std::memory_order_acquire); }

 private:
  mutable std::mutex lock_;
  std::optional<std::string> error_;
};

struct CaptureSession {
  std::vector<TrsStoreRef> stores;
  std::shared_ptr<CaptureStatus> status;
  std::shared_ptr<OciSync> oci_sync;
  std::stop_source stop;  // copies share one stop state

  static CaptureSession create(std::vector<TrsStoreRef> stores, std::shared_ptr<CaptureStatus> status,
                               std::stop_source stop) {
    return {std::move(stores), std::move(status), std::make_shared<OciSync>(), std::move(stop)};
  }
  bool running() const { return capture_state_running(status->state_byte()); }
};

}  // namespace quarvel
