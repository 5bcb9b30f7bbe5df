// The Egret capture thread: register set-up, the pre-trigger fill, arming
// and the trigger wait, the pipe read loop feeding a parse lane that turns
// frames into transitions, re-arming in repeat mode.
#pragma once

#include <memory>

#include "device/capture_session.h"
#include "hw/driver/capture_start.h"
#include "hw/driver/capture_thread.h"
#include "hw/egret/device.h"

namespace quarvel::hw::egret {

CaptureSession start_capture(std::unique_ptr<EgretDevice> device, const Settings& settings, DataGenHandle data_gen,
                             CaptureThreads& threads, const ::quarvel::demo::ThreadStarter& starter);

}  // namespace quarvel::hw::egret
