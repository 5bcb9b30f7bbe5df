// The Egret family's driver: Egret, Egret-X and serials of no known family.
#pragma once

#include <memory>

#include "hw/egret/link.h"
#include "hw/hardware_driver.h"

namespace quarvel::hw::egret {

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

}  // namespace quarvel::hw::egret
