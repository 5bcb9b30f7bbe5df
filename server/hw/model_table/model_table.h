// What the rest of the server asks the device layer's model table: the
// family a serial number selects, its model id and name, and the capability
// description of a model. Without a table every serial is of no known family
// and no model has a description. BuiltInModelTable is the real one; tests
// may hand in their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hw/model_table/device_family.h"
#include "model/model_capabilities.h"

namespace quarvel::hw {

enum class MemoryMode : uint8_t { none, buffer, ring };

struct ModelDescription {
  ModelCapabilities caps;  // `pre_trig_limit` is unset here: memory_mode says it
  MemoryMode memory_mode = MemoryMode::none;
  int64_t pre_trig_limit = 0;
};

class ModelTable {
 public:
  virtual ~ModelTable() = default;
  virtual std::optional<DeviceFamily> family_from_serial(std::string_view serial) const = 0;
  virtual std::string model_id(DeviceFamily family, std::string_view serial) const = 0;
  virtual std::string display_name(DeviceFamily family, std::string_view serial) const = 0;
  virtual ModelDescription model_capabilities(std::string_view model_id, uint32_t channel_count) const = 0;
};

// The device layer's own table (device_family.h, model_capabilities.h).
class BuiltInModelTable : public ModelTable {
 public:
  std::optional<DeviceFamily> family_from_serial(std::string_view serial) const override;
  std::string model_id(DeviceFamily family, std::string_view serial) const override;
  std::string display_name(DeviceFamily family, std::string_view serial) const override;
  ModelDescription model_capabilities(std::string_view model_id, uint32_t channel_count) const override;
};

}  // namespace quarvel::hw
