// A simulated USB host for tests of the Osprey's controller side: the
// devices on the bus, the bytes their bulk IN endpoints deliver, what was
// written to their OUT endpoints, and faults injected the way the simulated
// FTDI libraries inject them (the first `after` matching calls pass, then
// the fault fires `count` times; negative: always). Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hw/transports/usb/usb_host.h"

namespace quarvel::sim::usb {

namespace osprey = hw::osprey;

// The library's own texts, so callers looking for "busy" or "access denied"
// see what they would see on a real bus.
inline constexpr const char* kNoDevice = "No such device (it may have been disconnected)";
inline constexpr const char* kAccessDenied = "Access denied (insufficient permissions)";
inline constexpr const char* kBusy = "Resource busy";
inline constexpr const char* kNotFound = "Entity not found";

struct SimUsbDevice {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::optional<std::string> serial;
  std::vector<uint8_t> interfaces = {2};
  // Called for each completed bulk write; its bytes are delivered on
  // `answer_endpoint`. None: writes are only recorded.
  std::function<std::vector<uint8_t>(uint8_t endpoint, const std::vector<uint8_t>& written)> answer;
  uint8_t answer_endpoint = 0x84;
};

enum class SimUsbCall : uint8_t { list, open, bulk_write, bulk_read };

struct SimUsbFault {
  SimUsbCall call = SimUsbCall::list;
  std::optional<std::string> serial;  // any device when absent
  int after = 0;
  int count = 1;
  // For list and open.
  osprey::UsbError usb_error{};
  // For transfers.
  osprey::TransferFailure transfer{};
  // The device leaves the bus as the fault fires.
  bool vanish = false;
};

struct SimUsbScenario {
  std::vector<SimUsbDevice> devices;
  std::vector<SimUsbFault> faults;
};

class SimUsbHost final : public osprey::UsbHost {
 public:
  SimUsbHost() : SimUsbHost(SimUsbScenario{}) {}
  explicit SimUsbHost(SimUsbScenario scenario);
  ~SimUsbHost() override;

  Result<std::vector<osprey::UsbDevice>, osprey::UsbError> list_devices(osprey::UsbIds serials_of) override;
  Result<std::unique_ptr<osprey::UsbInterface>, osprey::UsbError> open(const osprey::UsbDevice& device,
                                                                       uint8_t interface_number) override;

  // The helpers below act on the first device with the serial.
  // The device with this serial leaves the bus or comes back; open
  // interfaces of a device that left fail as Disconnected.
  void unplug(const std::string& serial);
  void plug(SimUsbDevice device);
  // Bytes the device sends on an IN endpoint.
  void deliver(const std::string& serial, uint8_t endpoint, std::vector<uint8_t> bytes);
  // Everything written to an OUT endpoint, one entry per transfer.
  std::vector<std::vector<uint8_t>> written(const std::string& serial, uint8_t endpoint) const;
  // One line per call: "list", "open(A1,2)", "bulk_write(A1,0x04,6)", "bulk_read(A1,0x84)", "release(A1,2)".
  std::vector<std::string> calls() const;
  int open_interfaces() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarvel::sim::usb
