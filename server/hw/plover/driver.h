// The Plover family's driver.
#pragma once

#include "hw/plover/link.h"
#include "hw/stream/stream_driver.h"

namespace quarvel::hw {
struct Transports;
}

namespace quarvel::hw::plover {

struct Family {
  static constexpr DeviceFamily kFamily = DeviceFamily::plover;
  static constexpr std::string_view kThreadName = "plover capture";
  using Settings = plover::Settings;
  // The settings a start gives the device.
  static Settings build_settings(const CaptureStart& start, uint64_t samples);
};

class Driver final : public StreamDriver<Family> {
 public:
  // `listing`: the transports the hot-plug scan lists through; none: the
  // family lists nothing.
  Driver(std::shared_ptr<const ModelTable> table, std::shared_ptr<plover::Link> link,
         std::shared_ptr<const Transports> listing = nullptr)
      : StreamDriver<Family>(std::move(table), link), link_(std::move(link)), listing_(std::move(listing)) {}

  DeviceCall<ScanOutcome> scan(const std::optional<ScannedDevices>& previous) const override;

  // The software version, from a status read on a link opened for it.
  DeviceCall<std::vector<InfoRow>> device_info(const std::string& serial) const override;
  DeviceCall<std::vector<firmware::FirmwareImageRow>> firmware_status(
      const std::string& serial, const firmware::FirmwarePackage& package) const override;
  DeviceCall<void> update_firmware(const std::string& serial, const FirmwareUpdate& update) const override;

 private:
  const std::shared_ptr<plover::Link> link_;
  const std::shared_ptr<const Transports> listing_;
};

}  // namespace quarvel::hw::plover
