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

// This build has no FTDI or USB bindings: no D3XX library, the D2XX library
// unavailable, and no Osprey or Plover link, so nothing is ever listed.
class UnboundDeviceSources final : public DeviceSources {
 public:
  std::vector<std::string> d3xx_libraries() override { return {}; }
  size_t open_d3xx_handles() override { return 0; }
  Result<std::vector<SerialAndDescription>, std::string> d3xx_enumerate(size_t, std::string_view) override {
    return err(std::string("FTD3XX library unavailable"));
  }
  size_t claimed_d2xx_serials() override { return 0; }
  Result<std::vector<SerialAndDescription>, ListingError> heron_enumerate() override { return unavailable(); }
  Result<std::vector<SerialAndDescription>, ListingError> curlew_enumerate() override { return unavailable(); }
  Result<std::vector<std::string>, std::string> osprey_controllers() override { return std::vector<std::string>{}; }
  Result<std::vector<std::string>, std::string> plover_enumerate(std::string_view) override {
    return std::vector<std::string>{};
  }
  void osprey_fill(std::vector<HwDeviceInfo>&, const std::optional<std::vector<HwDeviceInfo>>&) override {}
  void registry_refresh(std::vector<HwDeviceInfo>&, const std::optional<std::vector<HwDeviceInfo>>&) override {}

 private:
  static Result<std::vector<SerialAndDescription>, ListingError> unavailable() {
    return err(ListingError{true, "FTD2XX library unavailable: not part of this build"});
  }
};

}  // namespace quarvel::app
