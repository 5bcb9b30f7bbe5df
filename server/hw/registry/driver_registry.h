// The drivers of a build, registered by device family, and the demo device's.
// A serial of no known family is served by the Egret driver.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "hw/curlew/link.h"
#include "hw/driver/driver.h"
#include "hw/egret/link.h"
#include "hw/heron/link.h"
#include "hw/model_table/model_table.h"
#include "hw/osprey/link.h"
#include "hw/plover/link.h"

namespace quarvel::hw {

struct Transports;

// The device links the drivers speak through; a missing one makes every open
// of its family fail with kNoDriverText. The families list their devices for
// the hot-plug scan through `listing`; without it no family lists any.
struct DriverLinks {
  std::shared_ptr<heron::Link> heron;
  std::shared_ptr<egret::Link> egret;
  std::shared_ptr<plover::Link> plover;
  std::shared_ptr<curlew::Link> curlew;
  std::shared_ptr<osprey::Link> osprey;
  std::shared_ptr<const Transports> listing;
};

class DriverRegistry {
 public:
  // The five families' drivers and the demo's, over `table` (may be null).
  DriverRegistry(std::shared_ptr<const ModelTable> table, DriverLinks links);

  void add(DeviceFamily family, std::unique_ptr<Driver> driver);

  std::optional<DeviceFamily> family_of(std::string_view serial) const;
  const Driver& for_family(std::optional<DeviceFamily> family) const;
  const Driver& for_serial(std::string_view serial) const { return for_family(family_of(serial)); }
  const Driver& demo() const { return *demo_; }

  // No table and no links: what a build without a device layer has.
  static const DriverRegistry& none();

 private:
  static size_t slot(DeviceFamily f) { return static_cast<size_t>(f); }
  std::shared_ptr<const ModelTable> table_;
  std::array<std::unique_ptr<Driver>, 5> drivers_;
  std::unique_ptr<Driver> demo_;
};

}  // namespace quarvel::hw
