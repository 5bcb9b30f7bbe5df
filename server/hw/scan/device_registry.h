// Devices that are restarting on purpose (firmware update, FTDI reset, new
// serial number) stay listed while they are off the bus: the jobs register
// their serials, the hot-plug monitor's scans keep a registered device with
// its last known listing. One process-wide map behind one mutex, held only
// for short copies.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/hw_device_info.h"

namespace quarvel::hw {

using DeviceListing = HwDeviceInfo;

class DeviceRegistry;

// Keeps its serial registered until it is dropped.
class DeviceRegistration {
 public:
  DeviceRegistration(DeviceRegistration&& o) noexcept;
  DeviceRegistration& operator=(DeviceRegistration&& o) noexcept;
  DeviceRegistration(const DeviceRegistration&) = delete;
  DeviceRegistration& operator=(const DeviceRegistration&) = delete;
  ~DeviceRegistration();

  const std::string& serial() const { return serial_; }

 private:
  friend class DeviceRegistry;
  DeviceRegistration(DeviceRegistry* registry, std::string serial) : registry_(registry), serial_(std::move(serial)) {}
  DeviceRegistry* registry_;
  std::string serial_;
};

class DeviceRegistry {
 public:
  // The server's one registry.
  static DeviceRegistry& process();

  // A serial already registered keeps its entry. A new entry lists the
  // serial with its model id (`egret` for a serial of no family).
  [[nodiscard]] DeviceRegistration register_serial(const std::string& serial);
  void remove(const std::string& serial);

  // Once per scan, before it is compared with `previous` (the list last sent
  // to clients): a registered serial the scan saw takes that listing; one it
  // did not see is appended with its last listing, filled from `previous`
  // while it has no description yet.
  void refresh(std::vector<DeviceListing>& newest, const std::vector<DeviceListing>* previous);

  // The registered serials, in the registry's order.
  std::vector<std::string> serials() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DeviceListing> entries_;
};

// The process registry's serials (the Osprey enumeration neither probes nor
// re-reads these).
std::vector<std::string> collect_registry_serials();

}  // namespace quarvel::hw
