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

}  // namespace quarvel::hw
