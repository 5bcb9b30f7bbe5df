// One hot-plug pass over the device layer: the families' listings in order
// (Egret over every D3XX library, Heron and Curlew over D2XX, the Osprey
// controllers on the USB host, the Plover's serial ports), each named as its
// family names it, then the Osprey status reads and the device registry.
// The listings come from `ScanSources`: the transports at run time, test
// doubles in tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "hw/model_table/model_table.h"
#include "hw/scan/device_registry.h"
#include "hw/transports/ftdi/d2xx.h"

namespace quarvel::hw {

using SerialAndDescription = std::pair<std::string, std::string>;

struct ListingError {
  bool library_unavailable = false;  // the D2XX library cannot be loaded
  std::string text;
};

class ScanSources {
 public:
  virtual ~ScanSources() = default;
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
  virtual void osprey_fill(std::vector<DeviceListing>& list,
                           const std::optional<std::vector<DeviceListing>>& previous) = 0;
  // Devices the registry keeps while they restart.
  virtual void registry_refresh(std::vector<DeviceListing>& list,
                                const std::optional<std::vector<DeviceListing>>& previous) = 0;
};

// The D2XX devices whose serial starts with `prefix`.
Result<std::vector<SerialAndDescription>, ListingError> d2xx_listing(
    const std::variant<d2xx::ApiRef, std::string>& library, std::string_view prefix);

// Appends unless the serial is listed already; the model id comes from
// `table` (the built-in model table when none is given), "egret" for a
// serial of no family.
void add_listing(std::vector<DeviceListing>& list, std::string_view serial, std::string_view description,
                 const ModelTable* table = nullptr);

// The start-up lines that say which D3XX libraries the scans use.
std::vector<std::string> d3xx_library_lines(const std::vector<std::string>& libraries);

class ScanPass {
 public:
  ScanPass(ScanSources& sources, const ModelTable* table) : sources_(sources), table_(table) {}
  // The devices attached now, or none when this pass must be skipped (a
  // data link is open, or every D3XX listing failed). `previous` is the list
  // published last.
  std::optional<std::vector<DeviceListing>> scan(const std::optional<std::vector<DeviceListing>>& previous);

 private:
  ScanSources& sources_;
  const ModelTable* table_;
  bool d2xx_unavailable_logged_ = false;
};

}  // namespace quarvel::hw
