// What every hardware family's driver shares: the model table and the
// external-trigger check made before opening.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "hw/driver/driver.h"
#include "hw/model_table/model_table.h"

namespace quarvel::hw {

class HardwareDriver : public Driver {
 public:
  explicit HardwareDriver(std::shared_ptr<const ModelTable> table) : table_(std::move(table)) {}

  // The external-trigger check, for a serial of a known family.
  std::optional<Refusal> prepare(CaptureStart& start, CaptureHost& host) const override;

 protected:
  const std::shared_ptr<const ModelTable> table_;
};

// Refused when A or B waits on the external input and the model has none.
std::optional<Refusal> external_trigger_refusal(const ModelTable& table, DeviceFamily family, const std::string& serial,
                                                uint32_t channels, const TriggerSetup& trigger);

}  // namespace quarvel::hw
