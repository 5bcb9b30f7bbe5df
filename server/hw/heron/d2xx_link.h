// The Heron link over the D2XX library: opens the device and runs its
// capture thread.
#pragma once

#include "hw/capture_thread.h"
#include "hw/heron/link.h"

namespace quarvel::hw::heron {

class D2xxLink final : public Link {
 public:
  Result<OpenDeviceRef, std::string> open(const std::string& serial) override;
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen) override;
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                               const ::quarvel::demo::ThreadStarter& starter) override;

 private:
  CaptureThreads threads_;
};

}  // namespace quarvel::hw::heron
