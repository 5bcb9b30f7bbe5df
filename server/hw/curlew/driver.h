// The Curlew family's driver: Curlew-1 to Curlew-4, capture, pattern output
// and both at once.
#pragma once

#include <memory>
#include <vector>

#include "hw/curlew/link.h"
#include "hw/driver/hardware_driver.h"

namespace quarvel::hw {
struct Transports;
}

namespace quarvel::hw::curlew {

// What a start takes from the workspace before the device is opened: the
// current session's stores and the generation rows as they are then.
struct Prepared {
  std::vector<TrsStoreRef> current_stores;
  std::vector<TrsStoreRef> generator_stores;
};

class Driver : public HardwareDriver {
 public:
  // `listing`: the transports the hot-plug scan lists through; none: the
  // family lists nothing.
  Driver(std::shared_ptr<const ModelTable> table, std::shared_ptr<Link> link,
         std::shared_ptr<const Transports> listing = nullptr)
      : HardwareDriver(std::move(table)), link_(std::move(link)), listing_(std::move(listing)) {}

  ModelLimits limits(std::string_view serial) const override { return curlew::limits(serial); }
  bool outputs_patterns() const override { return true; }
  // Also takes the current session's stores and the generation rows.
  std::optional<Refusal> prepare(CaptureStart& start, CaptureHost& host) const override;
  Result<OpenDeviceRef, std::string> open(const CaptureStart& start, CaptureHost& host) const override;
  StartOutcome start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const override;
  StartOutcome start_pattern_output(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const override;
  // Software and bootloader versions as the open read them.
  DeviceCall<std::vector<InfoRow>> device_info(const std::string& serial) const override;
  DeviceCall<ScanOutcome> scan(const std::optional<ScannedDevices>& previous) const override;

 private:
  StartOutcome start(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host, Operation op) const;
  const std::shared_ptr<Link> link_;
  const std::shared_ptr<const Transports> listing_;
};

}  // namespace quarvel::hw::curlew
