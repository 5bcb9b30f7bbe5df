// The Heron family's driver: Heron and Heron-X.
#pragma once

#include <memory>

#include "hw/hardware_driver.h"
#include "hw/heron/link.h"

namespace quarvel::hw::heron {

class Driver : public HardwareDriver {
 public:
  Driver(std::shared_ptr<const ModelTable> table, std::shared_ptr<Link> link)
      : HardwareDriver(std::move(table)), link_(std::move(link)) {}

  ModelLimits limits(std::string_view serial) const override;
  Result<OpenDeviceRef, std::string> open(const CaptureStart& start, CaptureHost& host) const override;
  StartOutcome start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const override;

 private:
  const std::shared_ptr<Link> link_;
};

// The settings a start gives the device.
Settings build_settings(const CaptureStart& start, uint64_t samples);

}  // namespace quarvel::hw::heron
