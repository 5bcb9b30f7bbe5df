/*
 * Carries the driver's requests to the Plover's open, capture and firmware functions, and turns
 * their errors into the forms the Link interface uses. One set of transports, fixed at
 * construction, serves the open and firmware calls, while a capture works on the device already
 * opened. The captures started here share one CaptureThreads object.
 */
#include "hw/plover/transport_link.h"

#include "hw/driver/capture_thread.h"
#include "hw/plover/capture.h"
#include "hw/plover/device.h"
#include "hw/plover/firmware.h"

namespace quarvel::hw::plover {
namespace {

// The flag is tested before anything else because a cancelled erase arrives as an ordinary flash
// error; its kind alone would report it as a failure.
DeviceCallFailure failure_of(const PloverError& e) {
  if (e.cancelled) return {DeviceCallError::cancelled, e.message()};
  return {DeviceCallError::failed, e.message()};
}

class TransportLink final : public Link {
 public:
  explicit TransportLink(Transports t) : t_(std::move(t)) {}

  Result<OpenDeviceRef, std::string> open(const std::string& serial) override {
    // The namespace is spelled out because a plain `open` would find this member function first.
    auto d = plover::open(t_, serial);
    if (!d) return err(d.error().message());
    return OpenDeviceRef(std::move(*d));
  }
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen) override {
    return start_capture(std::move(device), settings, std::move(data_gen), {});
  }
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                               const ::quarvel::demo::ThreadStarter& starter) override {
    // A device of another family gives null here and ends as a failed session carrying a text.
    auto own = device_as<PloverDevice>(device);
    if (!own) return failed_session("the device is not a Plover");
    return plover::start_capture(std::move(own), capture_config(settings), std::move(data_gen), threads_, starter);
  }
  DeviceCall<std::vector<firmware::FirmwareImageRow>> firmware_status(
      const std::string& serial, const firmware::FirmwarePackage& package) override {
    auto status = check_firmware(t_, serial, package);
    if (!status) return err(failure_of(status.error()));
    return std::move(status->images);
  }
  DeviceCall<void> update_firmware(const std::string& serial, const FirmwareUpdate& update) override {
    auto r = plover::update_firmware(t_, serial, update.package, update.force, update.progress, update.cancelled);
    if (!r) return err(failure_of(r.error()));
    return {};
  }

 private:
  const Transports t_;
  CaptureThreads threads_;
};

}  // namespace

std::shared_ptr<Link> transport_link(Transports t) { return std::make_shared<TransportLink>(std::move(t)); }

}  // namespace quarvel::hw::plover
