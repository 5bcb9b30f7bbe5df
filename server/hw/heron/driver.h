// The Heron family's driver: Heron and Heron-X.
#pragma once

#include "hw/heron/link.h"
#include "hw/stream_driver.h"

namespace quarvel::hw::heron {

struct Family {
  static constexpr DeviceFamily kFamily = DeviceFamily::heron;
  static constexpr std::string_view kThreadName = "heron capture";
  using Settings = heron::Settings;
  // The settings a start gives the device.
  static Settings build_settings(const CaptureStart& start, uint64_t samples);
};

using Driver = StreamDriver<Family>;

}  // namespace quarvel::hw::heron
