// The Plover's device link: what the driver needs of the device side, the
// firmware calls included.
#pragma once

#include <string>
#include <vector>

#include "hw/driver/device_calls.h"
#include "hw/plover/settings.h"
#include "hw/stream/stream_driver.h"

namespace quarvel::hw::plover {

class Link : public StreamLink<Settings> {
 public:
  virtual DeviceCall<std::vector<firmware::FirmwareImageRow>> firmware_status(
      const std::string& serial, const firmware::FirmwarePackage& package) {
    (void)serial;
    (void)package;
    return not_available();
  }
  virtual DeviceCall<void> update_firmware(const std::string& serial, const FirmwareUpdate& update) {
    (void)serial;
    (void)update;
    return not_available();
  }
};

}  // namespace quarvel::hw::plover
