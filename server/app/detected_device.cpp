/*
 * Builds one device record from a scanned serial and description, choosing the model id by the
 * serial's family.
 */
#include "app/detected_device.h"

#include "hw/model_table/device_family.h"

namespace quarvel::app {

HwDeviceInfo detected_device(const hw::ModelTable* table, std::string serial, std::string description) {
  HwDeviceInfo d;
  const auto family = table ? table->family_from_serial(serial) : std::nullopt;
  d.model = family ? table->model_id(*family, serial) : std::string(hw::kNoFamilyModelId);
  // Moved only here, because the lookups above still read it.
  d.serial = std::move(serial);
  d.description = std::move(description);
  return d;
}

}  // namespace quarvel::app
