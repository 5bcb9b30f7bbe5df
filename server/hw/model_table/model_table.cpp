/*
 * Adapts the device layer's free lookup functions to the ModelTable interface, copying returned
 * views into strings and unpacking the pre-trigger limit.
 */
#include "hw/model_table/model_table.h"

#include "hw/model_table/capability_table.h"

namespace quarvel::hw {

std::optional<DeviceFamily> BuiltInModelTable::family_from_serial(std::string_view serial) const {
  return hw::family_from_serial(serial);
}

std::string BuiltInModelTable::model_id(DeviceFamily family, std::string_view serial) const {
  return std::string(hw::model_id(family, serial));
}

std::string BuiltInModelTable::display_name(DeviceFamily family, std::string_view serial) const {
  return std::string(hw::display_name(family, serial));
}

ModelDescription BuiltInModelTable::model_capabilities(std::string_view model_id, uint32_t channel_count) const {
  ModelDescription d;
  d.caps = hw::model_capabilities(model_id, channel_count);
  // Without a limit the mode stays none and the count 0. A kind other than "ring" counts as
  // buffer. Both values are read before the reset empties the optional.
  if (d.caps.pre_trig_limit) {
    d.memory_mode = d.caps.pre_trig_limit->kind == "ring" ? MemoryMode::ring : MemoryMode::buffer;
    d.pre_trig_limit = d.caps.pre_trig_limit->samples;
    d.caps.pre_trig_limit.reset();
  }
  return d;
}

}  // namespace quarvel::hw
