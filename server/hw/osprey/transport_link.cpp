#include "hw/osprey/transport_link.h"

#include "hw/osprey/controller_usb.h"

namespace quarvel::hw::osprey {
namespace {

constexpr std::string_view kName = "Osprey";

class TransportLink final : public Link {
 public:
  explicit TransportLink(Transports t) : t_(std::move(t)) {}
  Result<OpenDeviceRef, std::string> open(const std::string& serial, const RecoveryReporter&) override {
    auto controller = open_controller(t_.usb(), serial);
    if (!controller) return err(controller.error().text());
    return refuse_opened(Result<std::unique_ptr<UsbInterface>, std::string>(std::move(*controller)), kName);
  }
  CaptureSession start_capture(OpenDeviceRef, const Settings&, DataGenHandle, std::optional<PatternJob>) override {
    return failed_session(capture_not_built_text(kName));
  }

 private:
  const Transports t_;
};

}  // namespace

std::shared_ptr<Link> transport_link(Transports transports) {
  return std::make_shared<TransportLink>(std::move(transports));
}

}  // namespace quarvel::hw::osprey
