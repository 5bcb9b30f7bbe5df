/*
 * Implements the Curlew's Link on top of the D2XX transport. Opening yields a general
 * OpenDeviceRef; both kinds of start turn it back into a CurlewDevice, build the capture
 * configuration from the settings and the device's model, and pass everything to the namespace's
 * free functions. The link also keeps the CaptureThreads handed to those starts.
 */
#include "hw/curlew/transport_link.h"

#include "hw/curlew/capture.h"
#include "hw/curlew/device.h"
#include "hw/curlew/generator.h"

namespace quarvel::hw::curlew {
namespace {

class TransportLink final : public Link {
 public:
  explicit TransportLink(Transports t) : t_(std::move(t)) {}
  Result<OpenDeviceRef, std::string> open(const std::string& serial) override {
    auto d = curlew::open(t_.d2xx(), serial, Clock::system());
    if (!d) return err(d.error().message());
    return OpenDeviceRef(std::move(*d));
  }
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                               std::vector<uint8_t> pattern) override {
    // The empty last argument selects the five-parameter overload with no thread starter, in which
    // case CaptureThreads::start falls back to a thread it owns.
    return start_capture(std::move(device), settings, std::move(data_gen), std::move(pattern), {});
  }
  CaptureSession start_generator(OpenDeviceRef device, const Settings& settings, std::vector<uint8_t> pattern,
                                 std::vector<TrsStoreRef> current_stores) override {
    return start_generator(std::move(device), settings, std::move(pattern), std::move(current_stores), {});
  }
  CaptureSession start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                               std::vector<uint8_t> pattern, const ::quarvel::demo::ThreadStarter& starter) override {
    auto own = device_as<CurlewDevice>(device);
    // A device of another family ends as a failed session carrying this text, so the caller gets a
    // session either way.
    if (!own) return failed_session("the device is not a Curlew");
    // The model is read in a statement of its own because the next call moves `own` away, and the
    // order in which arguments are evaluated is not fixed.
    const CurlewCaptureConfig config = capture_config(settings, own->model());
    return curlew::start_capture(std::move(own), config, std::move(data_gen), std::move(pattern), threads_, starter);
  }
  CaptureSession start_generator(OpenDeviceRef device, const Settings& settings, std::vector<uint8_t> pattern,
                                 std::vector<TrsStoreRef> current_stores,
                                 const ::quarvel::demo::ThreadStarter& starter) override {
    auto own = device_as<CurlewDevice>(device);
    if (!own) return failed_session("the device is not a Curlew");
    const CurlewCaptureConfig config = capture_config(settings, own->model());
    return curlew::start_generator(std::move(own), config, std::move(pattern), std::move(current_stores), threads_,
                                   starter);
  }

 private:
  const Transports t_;
  // Declared after t_ and so destroyed before it: threads owned here are joined while the
  // transports still exist. Keep this order.
  CaptureThreads threads_;
};

}  // namespace

std::shared_ptr<Link> transport_link(Transports transports) {
  return std::make_shared<TransportLink>(std::move(transports));
}

}  // namespace quarvel::hw::curlew
