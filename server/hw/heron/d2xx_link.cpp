/*
 * Adapts the Heron's open and capture functions to the generic link interface, turning open errors
 * into plain text and checking that a device handed back is a Heron.
 */
#include "hw/heron/d2xx_link.h"

#include "hw/heron/capture.h"
#include "hw/heron/device.h"

namespace quarvel::hw::heron {

Result<OpenDeviceRef, std::string> D2xxLink::open(const std::string& serial) {
  auto d = heron::open(serial);
  if (!d) return err(d.error().message());
  return OpenDeviceRef(std::move(*d));
}

CaptureSession D2xxLink::start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen) {
  return start_capture(std::move(device), settings, std::move(data_gen), {});
}

CaptureSession D2xxLink::start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                                       const ::quarvel::demo::ThreadStarter& starter) {
  // Both pointers hold the device until device.release() below; without that it would be destroyed
  // twice. If the cast fails, heron is null and device keeps ownership.
  std::unique_ptr<HeronDevice> heron(dynamic_cast<HeronDevice*>(device.get()));
  if (!heron) {
    // Not ours: nothing to capture from.
    auto status = std::make_shared<CaptureStatus>();
    status->fail("the device is not a Heron");
    return CaptureSession::create({}, status, {});
  }
  (void)device.release();
  return heron::start_capture(std::move(heron), settings, std::move(data_gen), threads_, starter);
}

}  // namespace quarvel::hw::heron
