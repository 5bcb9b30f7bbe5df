// One hot-plug pass over the device layer: each registered driver's listing
// in family order (Egret, Heron, Curlew, Osprey, Plover), merged into one
// list with unique serials, then the devices the device registry keeps. A
// family may skip the whole pass or fail on its own; the family names its
// devices and its failures.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "hw/driver/driver.h"
#include "hw/model_table/device_family.h"
#include "hw/model_table/model_table.h"
#include "hw/scan/device_registry.h"
#include "hw/transports/ftdi/d2xx.h"

namespace quarvel::hw {

using SerialAndDescription = std::pair<std::string, std::string>;

struct ListingError {
  bool library_unavailable = false;  // the D2XX library cannot be loaded
  std::string text;
};

// The D2XX devices whose serial starts with `prefix`.
Result<std::vector<SerialAndDescription>, ListingError> d2xx_listing(
    const std::variant<d2xx::ApiRef, std::string>& library, std::string_view prefix);

using D2xxListing = std::function<Result<std::vector<SerialAndDescription>, ListingError>()>;

// A D2XX family's part of a pass. While a D2XX device is open (`claimed`
// serials) listing would disturb it, so the entries of `previous` the family
// `owns` stay; otherwise `list` is asked. A missing D2XX library is logged
// once per run for Heron and Curlew together, any other failure in every pass.
ScanOutcome d2xx_family_scan(std::string_view family, size_t claimed, const D2xxListing& list,
                             bool (*owns)(std::string_view serial), const std::optional<ScannedDevices>& previous);

// Appends unless the serial is listed already; the model id comes from
// `table` (the built-in model table when none is given), "egret" for a
// serial of no family.
void add_listing(std::vector<DeviceListing>& list, std::string_view serial, std::string_view description,
                 const ModelTable* table = nullptr);

// The start-up lines that say which D3XX libraries the scans use.
std::vector<std::string> d3xx_library_lines(const std::vector<std::string>& libraries);

// The families in the order a pass asks them.
inline constexpr DeviceFamily kScanOrder[] = {DeviceFamily::egret, DeviceFamily::heron, DeviceFamily::curlew,
                                              DeviceFamily::osprey, DeviceFamily::plover};

// The registered driver of a family.
using ScanDrivers = std::function<const Driver&(DeviceFamily)>;

class ScanPass {
 public:
  ScanPass(ScanDrivers drivers, const ModelTable* table, DeviceRegistry& registry = DeviceRegistry::process())
      : drivers_(std::move(drivers)), table_(table), registry_(registry) {}
  // The devices attached now, or none when a family skipped this pass.
  // `previous` is the list published last.
  std::optional<std::vector<DeviceListing>> scan(const std::optional<std::vector<DeviceListing>>& previous);

 private:
  void log_failure(const ScanFailure& failure);

  ScanDrivers drivers_;
  const ModelTable* table_;
  DeviceRegistry& registry_;
  std::set<std::string> logged_once_;
};

}  // namespace quarvel::hw
