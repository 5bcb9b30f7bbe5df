// A family's device link over its FTDI library: `Open(serial)` gives the
// family's device or its error, `Start(device, settings, data_gen, threads,
// starter)` its capture; the link owns the capture threads it has to start
// itself.
#pragma once

#include <memory>
#include <string>

#include "core/result.h"
#include "hw/driver/capture_start.h"
#include "hw/driver/capture_thread.h"
#include "hw/driver/open_device.h"
#include "hw/transports/ftdi/clock.h"
#include "hw/transports/transports.h"

namespace quarvel::hw {

template <class Base, class Device, class Settings, auto Open, auto Start>
class FamilyLink final : public Base {
 public:
  explicit FamilyLink(std::string family) : family_(std::move(family)) {}

  Result<OpenDeviceRef, std::string> open(const std::string& serial) override {
    auto d = Open(serial, Clock::system());
    if (!d) return err(d.error().message());
    return OpenDeviceRef(std::move(*d));
  }
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen) override {
    return start_capture(std::move(device), settings, std::move(data_gen), {});
  }
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                               const ::quarvel::demo::ThreadStarter& starter) override {
    std::unique_ptr<Device> own = device_as<Device>(device);
    if (!own) return failed_session("the device is not " + family_);
    return Start(std::move(own), settings, std::move(data_gen), threads_, starter);
  }

 private:
  std::string family_;
  CaptureThreads threads_;
};

// Starts a capture thread that owns `device` until it ends; `run` gets the
// device, the stores, the status and the stop request.
template <class Device, class Run>
CaptureSession start_device_capture(size_t channels, std::unique_ptr<Device> device, CaptureThreads& threads,
                                    const ::quarvel::demo::ThreadStarter& starter, Run run) {
  // The body runs once and takes the device: it is closed when the thread ends.
  auto owned = std::make_shared<std::unique_ptr<Device>>(std::move(device));
  return start_capture_thread(channels, threads, starter,
                              [owned, run](std::vector<TrsStoreRef> stores, std::shared_ptr<CaptureStatus> status,
                                           std::stop_token stop) { run(std::move(*owned), stores, status, stop); });
}

}  // namespace quarvel::hw
