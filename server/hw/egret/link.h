// The Egret's device link: what the driver needs of the USB side. The real
// link comes with the device layer; tests stand in for it.
#pragma once

#include <string>

#include "core/result.h"
#include "device/capture_session.h"
#include "hw/capture_start.h"
#include "hw/egret/settings.h"
#include "hw/open_device.h"

namespace quarvel::hw::egret {

class Link {
 public:
  virtual ~Link() = default;
  virtual Result<OpenDeviceRef, std::string> open(const std::string& serial) = 0;
  // Takes the device; 9 stores.
  virtual CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen) = 0;
  // The same on the workspace's thread starter, where the link runs a
  // capture thread of its own.
  virtual CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                                       const ::quarvel::demo::ThreadStarter& starter) {
    return start_capture(std::move(device), settings, data_gen);
  }
};

}  // namespace quarvel::hw::egret
