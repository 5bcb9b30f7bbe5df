/*
 * Fills the transport table with the real bindings, and opens FTDI devices through whatever table
 * the caller passes. Both open functions ask the table for its libraries at every call and flatten
 * the binding's typed errors into text.
 */
#include "hw/transports/transports.h"

#include <algorithm>

#include "hw/transports/usb/libusb_host.h"

namespace quarvel::hw {

Transports system_transports() {
  Transports t;
  t.d2xx = [] { return d2xx::library(); };
  t.d3xx = [] { return d3xx::libraries(); };
  t.usb = []() -> osprey::UsbHost& { return osprey::system_usb_host(); };
  t.serial_ports = [] { return platform::system_usb_serial_ports(); };
  t.open_serial = [](const std::string& path, const platform::SerialSettings& settings) {
    return platform::SerialPort::open(path, settings);
  };
  return t;
}

Result<d2xx::D2xxDevice, std::string> open_d2xx(const Transports& t, const std::string& serial) {
  const auto library = t.d2xx();
  if (const auto* why = std::get_if<std::string>(&library))
    return err(d2xx::D2xxError::library_unavailable(*why).message());
  auto device = d2xx::open(std::get<d2xx::ApiRef>(library), serial);
  if (!device) return err(device.error().message());
  return std::move(*device);
}

Result<d3xx::D3xxDevice, std::string> open_d3xx(const Transports& t, const std::string& serial) {
  std::vector<d3xx::ApiRef> libraries = t.d3xx();
  if (libraries.empty()) return err(d3xx::D3xxError::library_unavailable("none could be loaded").message());
  // The partition is stable, so the libraries behind the preferred one keep their order as
  // fallbacks; without a preference the list is tried as it came.
  if (const auto preferred = d3xx::library_for_serial(serial))
    std::stable_partition(libraries.begin(), libraries.end(), [&](const d3xx::ApiRef& a) { return a->name == *preferred; });
  // Each failure overwrites the one before. The empty list was turned away above, so this has been
  // set whenever the loop runs out.
  std::string last;
  for (const auto& api : libraries) {
    auto device = d3xx::open(api, serial);
    if (device) return std::move(*device);
    last = device.error().message();
  }
  return err(std::move(last));
}

CaptureSession failed_session(std::string text) {
  auto status = std::make_shared<CaptureStatus>();
  // Failing the status before the session is created means no holder of the session can see it in
  // an earlier state.
  status->fail(std::move(text));
  return CaptureSession::create({}, std::move(status), std::stop_source{});
}

}  // namespace quarvel::hw
