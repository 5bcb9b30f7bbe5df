// The Egret link over the D3XX libraries: opens the device and runs its
// capture thread.
#pragma once

#include "hw/capture_thread.h"
#include "hw/egret/link.h"

namespace quarvel::hw::egret {

class D3xxLink final : public Link {
 public:
  Result<OpenDeviceRef, std::string> open(const std::string& serial) override;
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen) override;
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                               const ::quarvel::demo::ThreadStarter& starter) override;

 private:
  CaptureThreads threads_;
};

}  // namespace quarvel::hw::egret
