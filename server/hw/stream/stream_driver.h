// The driver of a family whose start is its settings alone: open by serial,
// build the settings from the request, hand them to the link, which runs the
// capture. The Heron, Egret and Plover share it; each family gives its
// settings, their builder and its link.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "device/capture_session.h"
#include "hw/driver/capture_start.h"
#include "hw/driver/hardware_driver.h"
#include "hw/driver/open_device.h"

namespace quarvel::hw {

// What the driver needs of the device side of such a family.
template <class Settings>
class StreamLink {
 public:
  virtual ~StreamLink() = default;
  virtual Result<OpenDeviceRef, std::string> open(const std::string& serial) = 0;
  // Takes the device; one store per channel.
  virtual CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen) = 0;
  // The same where the link runs a capture thread of its own: `starter` puts
  // it on the workspace's gate.
  virtual CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                                       const ::quarvel::demo::ThreadStarter& starter) {
    (void)starter;
    return start_capture(std::move(device), settings, std::move(data_gen));
  }
};

// `Family` gives `kFamily`, `kThreadName`, `Settings` and
// `static Settings build_settings(const CaptureStart&, uint64_t samples)`.
template <class Family>
class StreamDriver : public HardwareDriver {
 public:
  using Settings = typename Family::Settings;
  using Link = StreamLink<Settings>;

  StreamDriver(std::shared_ptr<const ModelTable> table, std::shared_ptr<Link> link)
      : HardwareDriver(std::move(table)), link_(std::move(link)) {}

  ModelLimits limits(std::string_view serial) const override { return table_limits(Family::kFamily, serial); }

  Result<OpenDeviceRef, std::string> open(const CaptureStart& start, CaptureHost&) const override {
    if (!link_) return err(std::string(kNoDriverText));
    return link_->open(start.serial);
  }

  StartOutcome start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const override {
    const Settings s = Family::build_settings(start, sample_count(start.samples, limits(start.serial).default_samples));
    // Called during the start only, while the host is there.
    const ::quarvel::demo::ThreadStarter on_host = [&host](std::function<void()> body) {
      return host.start_capture_thread(Family::kThreadName, std::move(body));
    };
    return StartedCapture{link_->start_capture(std::move(device), s, start.data_gen, on_host), s.sample_rate, s.samples};
  }

 private:
  const std::shared_ptr<Link> link_;
};

}  // namespace quarvel::hw
