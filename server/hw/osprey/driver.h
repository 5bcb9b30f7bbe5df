// The Osprey family's driver: Osprey-S, -M and -L.
#pragma once

#include <memory>

#include "hw/driver/hardware_driver.h"
#include "hw/osprey/link.h"

namespace quarvel::hw {
struct Transports;
}

namespace quarvel::hw::osprey {

class Driver : public HardwareDriver {
 public:
  // `listing`: the transports the hot-plug scan lists through; none: the
  // family lists nothing.
  Driver(std::shared_ptr<const ModelTable> table, std::shared_ptr<Link> link,
         std::shared_ptr<const Transports> listing = nullptr)
      : HardwareDriver(std::move(table)), link_(std::move(link)), listing_(std::move(listing)) {}

  ModelLimits limits(std::string_view serial) const override { return osprey::limits(serial); }
  std::optional<std::string> channel_name(uint32_t n) const override { return osprey::channel_name(n); }
  Result<OpenDeviceRef, std::string> open(const CaptureStart& start, CaptureHost& host) const override;
  StartOutcome start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const override;

  DeviceCall<ScanOutcome> scan(const std::optional<ScannedDevices>& previous) const override;
  DeviceCall<std::vector<InfoRow>> device_info(const std::string& serial) const override;
  DeviceCall<std::vector<firmware::FirmwareImageRow>> firmware_status(
      const std::string& serial, const firmware::FirmwarePackage& package) const override;
  DeviceCall<void> update_firmware(const std::string& serial, const FirmwareUpdate& update) const override;
  // Production steps: only with the production switch, each logged.
  DeviceCall<void> set_device_serial(const std::string& serial, const std::string& new_serial) const override;
  DeviceCall<void> ftdi_reset(const std::string& serial, const BridgeReset& reset) const override;

 private:
  const std::shared_ptr<Link> link_;
  const std::shared_ptr<const Transports> listing_;
};

// The checks against the link's latest status (skipped without one).
std::optional<Refusal> probe_checks(const CaptureStart& start, const std::optional<ProbeStatus>& status);
Settings build_settings(const CaptureStart& start, bool generate_on_trigger);

// QUARVEL_PRODUCTION=1: the server serves the maker's bench steps.
bool production_switch();

}  // namespace quarvel::hw::osprey
