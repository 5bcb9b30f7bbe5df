// One acquisition's reading: the data cores read over D3XX in turn, one
// parse lane per group decoding its core's stream, and the checks that end
// a capture (overflow, stall, an impossible sample count).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"
#include "device/capture_session.h"
#include "device/oci_sync.h"
#include "hw/osprey/device.h"
#include "hw/osprey/errors.h"
#include "hw/osprey/settings.h"
#include "trs/trs_store.h"

namespace quarvel::hw::osprey {

inline constexpr uint64_t kDeclaredUnit = 32'000'000;  // bytes per data_available step
inline constexpr uint64_t kIdleRead = 3'200;
inline constexpr uint64_t kLargestRead = 128'000'000;
inline constexpr uint32_t kReadTimeoutMs = 1500;
inline constexpr std::chrono::seconds kStallLimit{15};

// What the read loop hands a lane: the bytes read and whether the read
// returned fewer than were asked for (the stream paused).
struct ReadBlock {
  std::vector<uint8_t> bytes;
  bool short_read = false;
};

struct ReadLoopContext {
  OspreyDevice& device;
  const Settings& settings;
  std::span<TrsWriter> writers;  // every channel, in store order
  OciSync& oci_sync;
  int64_t pre = 0;
  int64_t post = 0;
  CaptureStatus& status;
  bool report_trigger = false;  // a trigger is set: the first lane writes the trigger sample
  const std::atomic<bool>& stop;
  std::chrono::steady_clock::time_point sampling_start;
};

// The bytes one read asks for: as declared by the core (in 32,000,000-byte
// steps), else 3,200; within the transfer ceiling and 128,000,000, and below
// that a multiple of 128.
uint64_t read_size(uint8_t data_available, uint64_t ceiling);

// The frame-grid rule: a known group counter beyond pre + 4 x (what the
// rate could have produced) + 2,000,000 cannot be real.
bool counter_impossible(int64_t counter, int64_t pre, uint32_t rate, std::chrono::nanoseconds elapsed);

// Reads until every lane has ended (the capture is complete), the stop flag
// rises or a check fails.
Result<void, OspreyError> read_loop(ReadLoopContext& context);

}  // namespace quarvel::hw::osprey
