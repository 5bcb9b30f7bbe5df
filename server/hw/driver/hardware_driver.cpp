/*
 * Refuses a start that waits on the external trigger input when the model table says the model has
 * none, before the device is opened. prepare supplies the family, serial and channel count to the
 * free function, which names the model in the refusal.
 */
#include "hw/driver/hardware_driver.h"

#include <fmt/format.h>

namespace quarvel::hw {

std::optional<Refusal> HardwareDriver::prepare(CaptureStart& start, CaptureHost&) const {
  // Without a family or a table nothing can be looked up, so nothing is refused.
  if (!start.family || !table_) return std::nullopt;
  return external_trigger_refusal(*table_, *start.family, start.serial, limits(start.serial).channels, start.trigger);
}

std::optional<Refusal> external_trigger_refusal(const ModelTable& table, DeviceFamily family, const std::string& serial,
                                                uint32_t channels, const TriggerSetup& trigger) {
  const bool ext = std::holds_alternative<TriggerDef::Ext>(trigger.a.kind) ||
                   std::holds_alternative<TriggerDef::Ext>(trigger.b.kind);
  if (!ext) return std::nullopt;
  auto desc = table.model_capabilities(table.model_id(family, serial), channels);
  if (desc.caps.can_ext_trig_in) return std::nullopt;
  return Refusal{fmt::format("The {} has no external trigger input. Choose a trigger on one of its channels.",
                             table.display_name(family, serial)),
                 CaptureSubject::trigger};
}

}  // namespace quarvel::hw
