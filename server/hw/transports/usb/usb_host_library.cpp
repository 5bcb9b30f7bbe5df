/*
 * Decides once per process whether a shared library supplies the USB host. A library that cannot
 * be used still yields a host, one that carries the reason, so a bad setting shows up as errors
 * and not as a silent return to libusb.
 */
#include "hw/transports/usb/usb_host_library.h"

#include <cstdlib>

#include "core/log.h"
#include "platform/dynamic_library.h"

namespace quarvel::hw::osprey {
namespace {

class UnusableHost final : public UsbHost {
 public:
  explicit UnusableHost(std::string why) : why_(std::move(why)) {}
  Result<std::vector<UsbDevice>, UsbError> list_devices(UsbIds) override { return err(UsbError{why_, std::nullopt}); }
  Result<std::unique_ptr<UsbInterface>, UsbError> open(const UsbDevice&, uint8_t) override {
    return err(UsbError{why_, std::nullopt});
  }

 private:
  std::string why_;
};

UsbHost* load(const std::string& path) {
  std::string error;
  // Static because the host's code lives in the library, which must stay loaded after this
  // function returns.
  static std::optional<platform::DynamicLibrary> library = platform::DynamicLibrary::open(path, error);
  UsbHost* host = nullptr;
  if (library) {
    if (auto entry = reinterpret_cast<UsbHostEntry>(library->symbol(kUsbHostEntry, error))) host = entry();
  }
  if (host) return host;
  const std::string why = "USB host library " + path + " cannot be used: " + (error.empty() ? "no host" : error);
  log_line(false, "usb: " + why);
  static UnusableHost unusable(why);
  return &unusable;
}

}  // namespace

UsbHost* library_usb_host() {
  // The variable is read on the first call only, and an empty value counts as unset.
  static UsbHost* host = [] () -> UsbHost* {
    const char* path = std::getenv("QUARVEL_USB_HOST_LIB");
    if (!path || !*path) return nullptr;
    return load(path);
  }();
  return host;
}

}  // namespace quarvel::hw::osprey
