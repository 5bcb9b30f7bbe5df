// What the hot-plug monitor asks of the device access layer and the drivers:
// one listing per family and the counters that say a scan must wait.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/server_records.h"
#include "core/result.h"

namespace quarvel::app {

using SerialAndDescription = std::pair<std::string, std::string>;

struct ListingError {
  bool library_unavailable = false;  // the D2XX library cannot be loaded
  std::string text;
};

class DeviceSources {
 public:
  virtual ~DeviceSources() = default;
  // The loaded D3XX libraries, by name.
  virtual std::vector<std::string> d3xx_libraries() = 0;
  virtual size_t open_d3xx_handles() = 0;
  virtual Result<std::vector<SerialAndDescription>, std::string> d3xx_enumerate(size_t library,
                                                                                std::string_view prefix) = 0;
  virtual size_t claimed_d2xx_serials() = 0;
  virtual Result<std::vector<SerialAndDescription>, ListingError> heron_enumerate() = 0;
  virtual Result<std::vector<SerialAndDescription>, ListingError> curlew_enumerate() = 0;
  virtual Result<std::vector<std::string>, std::string> osprey_controllers() = 0;
  virtual Result<std::vector<std::string>, std::string> plover_enumerate(std::string_view prefix) = 0;
  // Probes and booting flags of the Osprey entries.
  virtual void osprey_fill(std::vector<HwDeviceInfo>& list, const std::optional<std::vector<HwDeviceInfo>>& previous) = 0;
  // Devices the registry keeps while they restart.
  virtual void registry_refresh(std::vector<HwDeviceInfo>& list,
                                const std::optional<std::vector<HwDeviceInfo>>& previous) = 0;
};

}  // namespace quarvel::app
