// The Curlew's device link: what the driver needs of the USB side. The real
// link is transport_link.h's, over the D2XX binding; tests stand in for it.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "device/demo.h"
#include "device/capture_session.h"
#include "hw/driver/capture_start.h"
#include "hw/curlew/settings.h"
#include "hw/driver/open_device.h"

namespace quarvel::hw::curlew {

// An open Curlew tells which model it is.
class Device : public virtual OpenDevice {
 public:
  virtual Model model() const = 0;
};

class Link {
 public:
  virtual ~Link() = default;
  // The device opened is a curlew::Device.
  virtual Result<OpenDeviceRef, std::string> open(const std::string& serial) = 0;
  // Takes the device; 4 stores. `pattern` is empty for a plain capture.
  virtual CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                                       std::vector<uint8_t> pattern) = 0;
  // Pattern output without a new capture, beside the current session's stores.
  virtual CaptureSession start_generator(OpenDeviceRef device, const Settings& settings, std::vector<uint8_t> pattern,
                                         std::vector<TrsStoreRef> current_stores) = 0;
  // The forms the driver calls: a link that runs a thread of its own puts it
  // on the workspace's gate through `starter`; by default the plain forms.
  virtual CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                                       std::vector<uint8_t> pattern, const ::quarvel::demo::ThreadStarter& starter) {
    (void)starter;
    return start_capture(std::move(device), settings, std::move(data_gen), std::move(pattern));
  }
  virtual CaptureSession start_generator(OpenDeviceRef device, const Settings& settings, std::vector<uint8_t> pattern,
                                         std::vector<TrsStoreRef> current_stores,
                                         const ::quarvel::demo::ThreadStarter& starter) {
    (void)starter;
    return start_generator(std::move(device), settings, std::move(pattern), std::move(current_stores));
  }
};

}  // namespace quarvel::hw::curlew
