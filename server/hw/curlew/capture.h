// The Curlew capture thread: trigger compile, the configuration frame, the
// wait for the trigger word and the end marker, the memory read-out with
// its ring unrolled, and re-arming. The mixed operation loads the pattern
// the outputs replay first.
#pragma once

#include <memory>
#include <vector>

#include "device/capture_session.h"
#include "device/demo.h"
#include "hw/curlew/device.h"
#include "hw/driver/capture_start.h"
#include "hw/driver/capture_thread.h"

namespace quarvel::hw::curlew {

// The four channel writers as the decoder writes them.
struct ChannelWriters {
  std::vector<TrsWriter> writers;
  void push(int64_t position, uint32_t channel, bool level) {
    writers[channel].push(static_cast<uint64_t>(position), level);
  }
  void hold(int64_t end, uint8_t levels) {
    for (size_t ch = 0; ch < writers.size(); ++ch) {
      writers[ch].hold_until(static_cast<uint64_t>(end), (levels >> ch) & 1);
      writers[ch].publish();
    }
  }
};

// Takes the device; `pattern` is empty unless the operation is mixed.
CaptureSession start_capture(std::unique_ptr<CurlewDevice> device, const CurlewCaptureConfig& config,
                             DataGenHandle trigger_counter, std::vector<uint8_t> pattern, CaptureThreads& threads,
                             const ::quarvel::demo::ThreadStarter& starter);

// One pass; stops without error when asked to.
CurlewResult readout(CurlewDevice& d, const CurlewCaptureConfig& c, const std::vector<uint8_t>& pattern,
                     ChannelWriters& out, CaptureStatus& status, const DataGenHandle& trigger_counter,
                     uint64_t& passes, std::stop_token stop);

}  // namespace quarvel::hw::curlew
