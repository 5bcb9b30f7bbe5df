// The hot-plug monitor's listings through the device access layer: the D3XX
// and D2XX bindings (loaded by name), the Osprey controllers on the USB host,
// the Plover's USB serial ports and the device registry.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/device_sources.h"
#include "core/result.h"
#include "platform/serial_ports.h"

namespace quarvel::app {

// What an Osprey's status read gives the device list.
struct OspreyStatus {
  std::vector<std::optional<ProbeModel>> probes;
  bool booting = false;
};
using OspreyStatusReader = std::function<Result<OspreyStatus, std::string>(const std::string& serial)>;
using SerialPortLister = std::function<std::vector<platform::UsbSerialPort>()>;

// The status read goes over the Osprey's data link, which this build does
// not have: every read says so.
Result<OspreyStatus, std::string> osprey_status_unavailable(const std::string& serial);

class HwDeviceSources final : public DeviceSources {
 public:
  explicit HwDeviceSources(OspreyStatusReader osprey_status = osprey_status_unavailable,
                           SerialPortLister serial_ports = [] { return platform::usb_serial_ports(); })
      : osprey_status_(std::move(osprey_status)), serial_ports_(std::move(serial_ports)) {}

  std::vector<std::string> d3xx_libraries() override;
  size_t open_d3xx_handles() override;
  Result<std::vector<SerialAndDescription>, std::string> d3xx_enumerate(size_t library,
                                                                        std::string_view prefix) override;
  size_t claimed_d2xx_serials() override;
  Result<std::vector<SerialAndDescription>, ListingError> heron_enumerate() override;
  Result<std::vector<SerialAndDescription>, ListingError> curlew_enumerate() override;
  Result<std::vector<std::string>, std::string> osprey_controllers() override;
  Result<std::vector<std::string>, std::string> plover_enumerate(std::string_view prefix) override;
  void osprey_fill(std::vector<HwDeviceInfo>& list, const std::optional<std::vector<HwDeviceInfo>>& previous) override;
  void registry_refresh(std::vector<HwDeviceInfo>& list,
                        const std::optional<std::vector<HwDeviceInfo>>& previous) override;

 private:
  OspreyStatusReader osprey_status_;
  SerialPortLister serial_ports_;
};

}  // namespace quarvel::app
