// One detected device, as hw_devices lists it and the server's device list
// keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

namespace quarvel {

// The model of a probe fitted to a probe port; an empty port is no value.
enum class ProbeModel : std::uint8_t { Q710 = 0, Q711 = 1, Q712 = 2, UNKNOWN = 3 };
BOOST_DESCRIBE_ENUM(ProbeModel, Q710, Q711, Q712, UNKNOWN)

struct HwDeviceInfo {
  std::string serial;
  std::string description;
  std::string model;
  std::vector<std::optional<ProbeModel>> probes;  // port A first
  bool booting = false;

  bool operator==(const HwDeviceInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(HwDeviceInfo, (), (serial, description, model, probes, booting))

}  // namespace quarvel
