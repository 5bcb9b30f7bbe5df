// The demo device behind the driver interface: nothing to open, no checks;
// the rate is one the model offers and the trigger is not used.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/demo_model.h"
#include "hw/driver/driver.h"
#include "hw/model_table/model_table.h"

namespace quarvel::hw::demo {

class Driver : public hw::Driver {
 public:
  explicit Driver(std::shared_ptr<const ModelTable> table) : table_(std::move(table)) {}

  // Never asked: a demo workspace names its model, not a serial.
  ModelLimits limits(std::string_view) const override { return {}; }
  Result<OpenDeviceRef, std::string> open(const CaptureStart& start, CaptureHost& host) const override;
  StartOutcome start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const override;

 private:
  const std::shared_ptr<const ModelTable> table_;
};

// The model id and channel count under which the model table describes a demo model.
std::pair<std::string, uint32_t> model_identity(const DemoModel& model);
// The first offered rate (highest first) at most the request, else the
// lowest; the maximum when the model offers none.
uint64_t rate(const std::vector<uint64_t>& offered, uint64_t requested, uint64_t max_rate);

}  // namespace quarvel::hw::demo
