// The link of a stream family (Heron, Egret, Plover) over its transport
// while its capture is not built: an open finds and opens the device through
// the transport, closes it again and says so.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hw/stream/stream_driver.h"
#include "hw/transports/transports.h"

namespace quarvel::hw {

template <class Settings, class Opened>
class StreamTransportLink final : public StreamLink<Settings> {
 public:
  using Opener = std::function<Result<Opened, std::string>(const std::string& serial)>;
  StreamTransportLink(std::string family_name, Opener opener)
      : name_(std::move(family_name)), opener_(std::move(opener)) {}

  Result<OpenDeviceRef, std::string> open(const std::string& serial) override {
    return refuse_opened(opener_(serial), name_);
  }
  CaptureSession start_capture(OpenDeviceRef, const Settings&, DataGenHandle) override {
    return failed_session(capture_not_built_text(name_));
  }

 private:
  const std::string name_;
  const Opener opener_;
};

}  // namespace quarvel::hw
