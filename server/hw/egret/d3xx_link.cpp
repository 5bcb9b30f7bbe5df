/*
 * Implements the link's two jobs: opening an Egret by serial and handing an open device to its
 * capture thread. Errors from opening are reduced to display text for callers that do not know the
 * family's error type.
 */
#include "hw/egret/d3xx_link.h"

#include "hw/egret/capture.h"
#include "hw/egret/device.h"

namespace quarvel::hw::egret {

Result<OpenDeviceRef, std::string> D3xxLink::open(const std::string& serial) {
  auto d = egret::open(serial);
  if (!d) return err(d.error().display());
  return OpenDeviceRef(std::move(*d));
}

CaptureSession D3xxLink::start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen) {
  return start_capture(std::move(device), settings, std::move(data_gen), {});
}

CaptureSession D3xxLink::start_capture(OpenDeviceRef device, const Settings& settings, DataGenHandle data_gen,
                                       const ::quarvel::demo::ThreadStarter& starter) {
  // The cast result is null for another family's device. The session returned then has already
  // failed, and the original pointer still frees the device.
  std::unique_ptr<EgretDevice> egret(dynamic_cast<EgretDevice*>(device.get()));
  if (!egret) {
    // Not ours: nothing to capture from.
    auto status = std::make_shared<CaptureStatus>();
    status->fail("the device is not a Egret");
    return CaptureSession::create({}, status, {});
  }
  (void)device.release();
  return egret::start_capture(std::move(egret), settings, std::move(data_gen), threads_, starter);
}

}  // namespace quarvel::hw::egret
