/*
 * Builds one driver per device family plus the demo's, and picks among them by the family that the
 * model table reads from a serial. The lookups give out references, so the registry must outlive
 * their use.
 */
#include "hw/registry/driver_registry.h"

#include "hw/curlew/driver.h"
#include "hw/demo/driver.h"
#include "hw/egret/driver.h"
#include "hw/heron/driver.h"
#include "hw/osprey/driver.h"
#include "hw/plover/driver.h"

namespace quarvel::hw {

// The demo driver takes the member `table_`, since the parameter is already moved from. Each
// family's link is moved into its driver, but the listing is copied because all five share it.
DriverRegistry::DriverRegistry(std::shared_ptr<const ModelTable> table, DriverLinks links)
    : table_(std::move(table)), demo_(std::make_unique<demo::Driver>(table_)) {
  add(DeviceFamily::heron, std::make_unique<heron::Driver>(table_, std::move(links.heron), links.listing));
  add(DeviceFamily::egret, std::make_unique<egret::Driver>(table_, std::move(links.egret), links.listing));
  add(DeviceFamily::plover, std::make_unique<plover::Driver>(table_, std::move(links.plover), links.listing));
  add(DeviceFamily::curlew, std::make_unique<curlew::Driver>(table_, std::move(links.curlew), links.listing));
  add(DeviceFamily::osprey, std::make_unique<osprey::Driver>(table_, std::move(links.osprey), links.listing));
}

void DriverRegistry::add(DeviceFamily family, std::unique_ptr<Driver> driver) {
  drivers_[slot(family)] = std::move(driver);
}

std::optional<DeviceFamily> DriverRegistry::family_of(std::string_view serial) const {
  return table_ ? table_->family_from_serial(serial) : std::nullopt;
}

// The slot is dereferenced unchecked, so it must hold a driver; the constructor fills all five.
const Driver& DriverRegistry::for_family(std::optional<DeviceFamily> family) const {
  return *drivers_[slot(family.value_or(DeviceFamily::egret))];
}

const DriverRegistry& DriverRegistry::none() {
  // With a null table no serial has a family, so for_serial falls back to Egret.
  static const DriverRegistry r(nullptr, {});
  return r;
}

}  // namespace quarvel::hw
