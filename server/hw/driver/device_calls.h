// The calls a device job or the hot-plug monitor makes of a family beyond
// capture: listing, the information panel, firmware, a new serial number and
// a bridge reset. A family that does not offer one answers not_available.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "hw/firmware/package.h"

namespace quarvel::hw {

enum class DeviceCallError : uint8_t { not_available, cancelled, failed };

struct DeviceCallFailure {
  DeviceCallError kind = DeviceCallError::not_available;
  std::string text;  // failed: the family's own text
  std::string message() const;
  bool operator==(const DeviceCallFailure&) const = default;
};

template <class T>
using DeviceCall = Result<T, DeviceCallFailure>;

inline Err<DeviceCallFailure> not_available() { return err(DeviceCallFailure{}); }

// One line of a device's information panel.
struct InfoRow {
  std::string label;
  std::string value;
  std::optional<bool> healthy;  // none: the line makes no judgement
  bool dim = false;
  bool operator==(const InfoRow&) const = default;
};

// What one firmware update is given: the package, whether to write images
// that are up to date, where progress goes (step text, done, total) and what
// says it was cancelled.
struct FirmwareUpdate {
  const firmware::FirmwarePackage& package;
  bool force = false;
  firmware::FirmwareProgressFn progress;
  firmware::CancelCheckFn cancelled;
};

// The probe groups a bridge reset holds or releases (Osprey data cores).
struct BridgeReset {
  bool held = false;
  std::vector<uint8_t> groups;
};

}  // namespace quarvel::hw
