// The Heron capture thread: arming (flush, set-up bytes, terminations, the
// configuration packet), the wait for data, the read loop over the FIFO and
// the run-length parser, publishing, re-arming in repeat mode.
#pragma once

#include <memory>

#include "device/capture_session.h"
#include "hw/driver/capture_start.h"
#include "hw/driver/capture_thread.h"
#include "hw/heron/device.h"

namespace quarvel::hw::heron {

// Takes the device; the session's state says when the thread has ended.
CaptureSession start_capture(std::unique_ptr<HeronDevice> device, const Settings& settings, DataGenHandle data_gen,
                             CaptureThreads& threads, const ::quarvel::demo::ThreadStarter& starter);

}  // namespace quarvel::hw::heron
