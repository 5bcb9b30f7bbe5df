// One detected device, as hw_devices lists it and the server's device list
// keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {

// The model of a probe fitted to a probe port; an empty port is no value.
enum class ProbeModel : std::uint8_t { Q710 = 0, Q711 = 1, Q712 = 2, UNKNOWN = 3 };

struct HwDeviceInfo {
  std::string serial;
  std::string description;
  std::string model;
  std::vector<std::optional<ProbeModel>> probes;  // port A first
  bool booting = false;
};

}  // namespace quarvel
