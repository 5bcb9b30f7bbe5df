// The Plover family's driver.
#pragma once

#include "hw/plover/link.h"
#include "hw/stream_driver.h"

namespace quarvel::hw::plover {

struct Family {
  static constexpr DeviceFamily kFamily = DeviceFamily::plover;
  static constexpr std::string_view kThreadName = "plover capture";
  using Settings = plover::Settings;
  // The settings a start gives the device.
  static Settings build_settings(const CaptureStart& start, uint64_t samples);
};

using Driver = StreamDriver<Family>;

}  // namespace quarvel::hw::plover
