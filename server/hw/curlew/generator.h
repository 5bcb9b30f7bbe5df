// The Curlew's pattern output: the upload of a packed pattern, its replay
// once or endlessly, and the generator thread.
#pragma once

#include <memory>
#include <vector>

#include "device/capture_session.h"
#include "device/demo.h"
#include "hw/curlew/device.h"
#include "hw/driver/capture_thread.h"

namespace quarvel::hw::curlew {

CurlewResult upload_pattern(CurlewDevice& d, const CurlewCaptureConfig& c, const std::vector<uint8_t>& pattern);
CurlewResult run_generator(CurlewDevice& d, const CurlewCaptureConfig& c, const std::vector<uint8_t>& pattern,
                           CaptureStatus& status, std::stop_token stop);

// Takes the device; the session shows `stores` (the workspace's generation
// rows) as its data.
CaptureSession start_generator(std::unique_ptr<CurlewDevice> device, const CurlewCaptureConfig& config,
                               std::vector<uint8_t> pattern, std::vector<TrsStoreRef> stores, CaptureThreads& threads,
                               const ::quarvel::demo::ThreadStarter& starter);

}  // namespace quarvel::hw::curlew
