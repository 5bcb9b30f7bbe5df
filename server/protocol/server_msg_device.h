// Messages about connected devices, model capabilities, device reports,
// firmware updates and production steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/channel_desc.h"
#include "model/hw_device_info.h"
#include "model/model_capabilities.h"

namespace quarvel {

enum class FirmwareState : std::uint8_t { up_to_date, update_available, unknown };

// One line of a device's information.
struct DeviceInfoRow {
  std::string label;
  std::string value;
  std::optional<bool> healthy;  // none: the line makes no judgement
  bool dim = false;
};

// One image of a firmware package compared with the device.
struct FirmwareImageRow {
  std::string kind;  // "fpga", "mcu" or "recovery"
  std::string label;
  bool up_to_date = false;
};

}  // namespace quarvel

namespace quarvel::server_msg {

struct DeviceInfo {
  std::uint32_t id = 0;
  std::string serial;
  std::string model;
  std::optional<std::string> error;
  std::vector<DeviceInfoRow> rows;
};

struct FirmwareStatus {
  std::uint32_t id = 0;  // 0 for the check the server makes by itself
  std::string serial;
  std::string model;
  std::string release;
  FirmwareState state = FirmwareState::unknown;
  std::vector<FirmwareImageRow> images;
  std::optional<std::string> error;
};

struct FirmwareProgress {
  std::string step;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

struct FirmwareDone {
  std::optional<std::string> error;
};

struct DeviceSerialSet {
  std::uint32_t id = 0;
  std::string serial;
  std::optional<std::string> error;
};

struct FtdiResetDone {
  std::uint32_t id = 0;
  std::optional<std::string> error;
};

struct DeviceOffer {
  std::string captured_on;
  std::string serial;
  std::string description;
};

struct DeviceAttached {
  std::string device;
  std::string device_name;
  std::vector<ChannelDesc> channels;
};

// The model's capabilities are written between `device` and `error`.
struct Capabilities {
  std::uint32_t id = 0;
  std::string device;
  ModelCapabilities caps;
  std::optional<std::string> error;
};

struct HwDevices {
  std::optional<std::uint32_t> id;  // none when no request asked
  std::vector<HwDeviceInfo> devices;
  bool monitor_active = false;
  std::vector<std::string> demo;
};

}  // namespace quarvel::server_msg
