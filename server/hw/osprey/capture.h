// One capture on an opened Osprey: the session thread configures the device,
// starts the pattern generator when one rides along, arms with retries,
// waits for the trigger, reads the cores through the parse lanes and, in
// normal mode, re-arms until stopped.
#pragma once

#include <memory>
#include <optional>

#include "device/capture_session.h"
#include "hw/driver/capture_start.h"
#include "hw/driver/capture_thread.h"
#include "hw/osprey/device.h"
#include "hw/osprey/settings.h"

namespace quarvel::hw::osprey {

inline constexpr int kRunAttempts = 5;

// Returns at once; the session thread owns the device until it ends.
CaptureSession start_capture(std::unique_ptr<OspreyDevice> device, const Settings& settings, DataGenHandle data_gen,
                             std::optional<PatternJob> pattern_job, CaptureThreads& threads);

}  // namespace quarvel::hw::osprey
