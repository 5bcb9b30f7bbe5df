// The Heron family's driver: Heron and Heron-X.
#pragma once

#include "hw/heron/link.h"
#include "hw/stream/stream_driver.h"

namespace quarvel::hw {
struct Transports;
}

namespace quarvel::hw::heron {

struct Family {
  static constexpr DeviceFamily kFamily = DeviceFamily::heron;
  static constexpr std::string_view kThreadName = "heron capture";
  using Settings = heron::Settings;
  // The settings a start gives the device.
  static Settings build_settings(const CaptureStart& start, uint64_t samples);
};

class Driver final : public StreamDriver<Family> {
 public:
  // `listing`: the transports the hot-plug scan lists through; none: the
  // family lists nothing.
  Driver(std::shared_ptr<const ModelTable> table, std::shared_ptr<Link> link,
         std::shared_ptr<const Transports> listing = nullptr)
      : StreamDriver<Family>(std::move(table), link), link_(std::move(link)), listing_(std::move(listing)) {}

  DeviceCall<ScanOutcome> scan(const std::optional<ScannedDevices>& previous) const override;

  // Software version and board revision, from an open made for the read.
  DeviceCall<std::vector<InfoRow>> device_info(const std::string& serial) const override;

 private:
  const std::shared_ptr<Link> link_;
  const std::shared_ptr<const Transports> listing_;
};

}  // namespace quarvel::hw::heron
