// The Egret family's driver: Egret, Egret-X and serials of no known family.
#pragma once

#include "hw/egret/link.h"
#include "hw/stream_driver.h"

namespace quarvel::hw::egret {

struct Family {
  static constexpr DeviceFamily kFamily = DeviceFamily::egret;
  static constexpr std::string_view kThreadName = "egret capture";
  using Settings = egret::Settings;
  // The settings a start gives the device.
  static Settings build_settings(const CaptureStart& start, uint64_t samples);
};

using Driver = StreamDriver<Family>;

}  // namespace quarvel::hw::egret
