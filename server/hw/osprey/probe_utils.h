// Small pieces of the Osprey's status handling: the probe on each connector
// from the controller's core records, the controllers among the attached
// USB devices, and taking a response out of the configuration link's
// pending table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hw/transports/usb/usb_host.h"

namespace quarvel::hw::osprey {

// One data core's status record; bytes 7..13 and 14..20 are its two probe
// slots (byte 0 connected, byte 5 temperature, byte 6 model code).
struct CoreRecordBytes {
  std::array<uint8_t, 26> bytes{};

  static constexpr size_t kFirstSlot = 7;
  static constexpr size_t kSecondSlot = 14;
  uint8_t connected(int slot) const { return bytes[(slot ? kSecondSlot : kFirstSlot) + 0]; }
  uint8_t model_code(int slot) const { return bytes[(slot ? kSecondSlot : kFirstSlot) + 6]; }
  bool started() const { return bytes[23] != 0; }
};

inline constexpr uint8_t kProbeNone = 255;

// Two entries per record, connector A first: the last record's first slot.
std::vector<uint8_t> probe_models(const std::vector<CoreRecordBytes>& status);
std::vector<uint8_t> probe_connected(const std::vector<CoreRecordBytes>& status);

inline constexpr uint16_t kControllerVendor = 0x1FC9;
inline constexpr uint16_t kControllerProduct = 0x82A5;

std::vector<std::string> controller_serials(std::vector<UsbDeviceRecord> devices);

struct PendingResponse {
  uint8_t command = 0;
  std::vector<uint8_t> payload;
  bool operator==(const PendingResponse&) const = default;
};
using PendingTable = std::unordered_map<uint8_t, std::vector<uint8_t>>;

// The caller holds the link's mutex.
std::optional<PendingResponse> take_pending(PendingTable& table, uint8_t command);

}  // namespace quarvel::hw::osprey
