#include "hw/curlew/transport_link.h"

namespace quarvel::hw::curlew {
namespace {

constexpr std::string_view kName = "Curlew";

class TransportLink final : public Link {
 public:
  explicit TransportLink(Transports t) : t_(std::move(t)) {}
  Result<OpenDeviceRef, std::string> open(const std::string& serial) override {
    return refuse_opened(open_d2xx(t_, serial), kName);
  }
  CaptureSession start_capture(OpenDeviceRef, const Settings&, DataGenHandle, std::vector<uint8_t>) override {
    return failed_session(capture_not_built_text(kName));
  }
  CaptureSession start_generator(OpenDeviceRef, const Settings&, std::vector<uint8_t>,
                                 std::vector<TrsStoreRef>) override {
    return failed_session(capture_not_built_text(kName));
  }

 private:
  const Transports t_;
};

}  // namespace

std::shared_ptr<Link> transport_link(Transports transports) {
  return std::make_shared<TransportLink>(std::move(transports));
}

}  // namespace quarvel::hw::curlew
