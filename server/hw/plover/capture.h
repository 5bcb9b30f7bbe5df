// The Plover capture thread: the trigger engines and acquisition set up by
// link commands, the pre-trigger fill, arming and the wait for the trigger,
// the frame stream parsed into the channel writers, re-arming.
#pragma once

#include <memory>

#include "device/capture_session.h"
#include "device/demo.h"
#include "hw/driver/capture_start.h"
#include "hw/driver/capture_thread.h"
#include "hw/plover/device.h"

namespace quarvel::hw::plover {

CaptureSession start_capture(std::unique_ptr<PloverDevice> device, const PloverCaptureConfig& config,
                             DataGenHandle trigger_counter, CaptureThreads& threads,
                             const ::quarvel::demo::ThreadStarter& starter);

// Writes one engine's step words into the step memory, one command word at a time.
LinkResult upload_steps(PloverLink& link, uint32_t select, const std::vector<uint64_t>& words);

}  // namespace quarvel::hw::plover
