/*
 * Derives an Osprey's size and its cores' serials from text alone; a serial under seven characters
 * or with another prefix has no model.
 */
#include "hw/osprey/models.h"

#include <fmt/format.h>

namespace quarvel::hw::osprey {

std::optional<OspreyModel> model_from_serial(std::string_view serial) {
  if (serial.size() < 7) return std::nullopt;
  const std::string_view prefix = serial.substr(0, 7);
  if (prefix == "1005018") return OspreyModel::s;
  if (prefix == "1005036") return OspreyModel::m;
  if (prefix == "1005054") return OspreyModel::l;
  return std::nullopt;
}

std::string_view model_name(OspreyModel m) {
  switch (m) {
    case OspreyModel::s: return "Osprey-S";
    case OspreyModel::m: return "Osprey-M";
    case OspreyModel::l: return "Osprey-L";
  }
  return "Osprey";
}

// Groups count from 0 and serials from 1: group 2 gives 100510100003.
std::string core_serial(uint32_t group) { return fmt::format("10051010000{}", group + 1); }

}  // namespace quarvel::hw::osprey
