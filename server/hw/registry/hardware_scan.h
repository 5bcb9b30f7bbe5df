// The scans' listings through the transports: the D3XX and D2XX bindings
// (loaded by name), the USB host, the USB serial ports and the device
// registry, each family's listing taken from its folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hw/osprey/scan.h"
#include "hw/scan/device_scan.h"
#include "hw/transports/usb/usb_host.h"
#include "platform/serial_ports.h"

namespace quarvel::hw {

using SerialPortLister = std::function<std::vector<platform::UsbSerialPort>()>;

class HardwareScanSources final : public ScanSources {
 public:
  // Without a status reader, each Osprey's status is read over its controller link.
  explicit HardwareScanSources(osprey::StatusReader osprey_status = {},
                               SerialPortLister serial_ports = [] { return platform::system_usb_serial_ports(); },
                               osprey::UsbHost* usb = nullptr);

  std::vector<std::string> d3xx_libraries() override;
  size_t open_d3xx_handles() override;
  Result<std::vector<SerialAndDescription>, std::string> d3xx_enumerate(size_t library,
                                                                        std::string_view prefix) override;
  size_t claimed_d2xx_serials() override;
  Result<std::vector<SerialAndDescription>, ListingError> heron_enumerate() override;
  Result<std::vector<SerialAndDescription>, ListingError> curlew_enumerate() override;
  Result<std::vector<std::string>, std::string> osprey_controllers() override;
  Result<std::vector<std::string>, std::string> plover_enumerate(std::string_view prefix) override;
  void osprey_fill(std::vector<DeviceListing>& list, const std::optional<std::vector<DeviceListing>>& previous) override;
  void registry_refresh(std::vector<DeviceListing>& list,
                        const std::optional<std::vector<DeviceListing>>& previous) override;

 private:
  osprey::StatusReader osprey_status_;
  SerialPortLister serial_ports_;
  osprey::UsbHost* usb_;  // none: the system's, taken on first use
};

}  // namespace quarvel::hw
