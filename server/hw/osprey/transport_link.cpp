/*
 * Adapts the Osprey's free functions to the Link interface, turning their typed errors into the
 * plain texts or DeviceCallFailure values that a Link's callers receive. Opening uses the usb and
 * d3xx transports and yields a generic device reference, which start_capture later takes back as
 * an OspreyDevice and hands on together with the capture threads kept here. The information,
 * firmware, serial number and bridge calls need no such reference: they take a serial and work
 * over the USB host alone.
 */
#include "hw/osprey/transport_link.h"

#include "hw/driver/capture_thread.h"
#include "hw/osprey/capture.h"
#include "hw/osprey/device.h"
#include "hw/osprey/firmware.h"
#include "hw/osprey/info_rows.h"
#include "hw/osprey/open.h"
#include "hw/osprey/production.h"

namespace quarvel::hw::osprey {
namespace {


// Keeps a cancelled operation apart from a failed one, so callers can tell the two without parsing
// text. Every other error kind becomes `failed`, and the text is kept in both cases.
template <class T>
DeviceCall<T> failed(const OspreyError& e) {
  if (e.kind == OspreyError::Kind::cancelled) return err(DeviceCallFailure{DeviceCallError::cancelled, e.text()});
  return err(DeviceCallFailure{DeviceCallError::failed, e.text()});
}

class TransportLink final : public Link {
 public:
  explicit TransportLink(Transports t) : t_(std::move(t)) {}

  Result<OpenDeviceRef, std::string> open(const std::string& serial, const RecoveryReporter& recovering) override {
    auto device = osprey::open(t_.usb(), t_.d3xx, serial, recovering);
    if (!device) return err(device.error().text());
    return OpenDeviceRef(std::move(*device));
  }
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                               std::optional<PatternJob> pattern_job) override {
    // Ownership moves to the concrete type here. A device of another type gives null, which is
    // reported through a failed session because this method has no error result.
    std::unique_ptr<OspreyDevice> own = device_as<OspreyDevice>(device);
    if (!own) return failed_session("the device is not an Osprey");
    return osprey::start_capture(std::move(own), settings, std::move(data_gen), std::move(pattern_job), threads_);
  }

  DeviceCall<std::vector<InfoRow>> device_info(const std::string& serial) override {
    auto status = probe(t_.usb(), serial);
    if (!status) return failed<std::vector<InfoRow>>(status.error());
    return info_rows(*status);
  }
  DeviceCall<std::vector<firmware::FirmwareImageRow>> firmware_status(const std::string& serial,
                                                                     const firmware::FirmwarePackage& package) override {
    using Rows = std::vector<firmware::FirmwareImageRow>;
    // This link belongs to the call: compare_images works over it, and it is released on return,
    // whether or not the comparison succeeded.
    auto link = OspreyLink::open_retrying(t_.usb(), serial);
    if (!link) return failed<Rows>(OspreyError::of(link.error()));
    auto status = compare_images(**link, package);
    if (!status) return failed<Rows>(status.error());
    return std::move(status->images);
  }
  DeviceCall<void> update_firmware(const std::string& serial, const FirmwareUpdate& update) override {
    auto done = osprey::update_firmware(t_.usb(), serial, update.package, update.force,
                                        {update.progress, update.cancelled});
    if (!done) return failed<void>(done.error());
    return {};
  }
  DeviceCall<void> set_device_serial(const std::string& serial, const std::string& new_serial) override {
    auto done = set_serial_number(t_.usb(), serial, new_serial);
    if (!done) return failed<void>(done.error());
    return {};
  }
  DeviceCall<void> ftdi_reset(const std::string& serial, const BridgeReset& reset) override {
    auto done = reset_ft601_bridge(t_.usb(), serial, reset.groups, reset.held);
    if (!done) return failed<void>(done.error());
    return {};
  }

 private:
  const Transports t_;
  CaptureThreads threads_;  // last: joined before the rest goes
};

}  // namespace

std::shared_ptr<Link> transport_link(Transports transports) {
  return std::make_shared<TransportLink>(std::move(transports));
}

}  // namespace quarvel::hw::osprey
