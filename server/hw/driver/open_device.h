// An open device, as a driver hands it from its open to its start; dropping
// it closes it. Each family's device type derives from it (virtually, so a
// test double may stand for several families at once).
#pragma once

#include <memory>

namespace quarvel::hw {

class OpenDevice {
 public:
  virtual ~OpenDevice() = default;
};
using OpenDeviceRef = std::unique_ptr<OpenDevice>;

// The device as a family's own type; none (and the device left where it
// was) when it is another's.
template <class Device>
std::unique_ptr<Device> device_as(OpenDeviceRef& device) {
  auto* own = dynamic_cast<Device*>(device.get());
  if (!own) return nullptr;
  (void)device.release();
  return std::unique_ptr<Device>(own);
}

}  // namespace quarvel::hw
