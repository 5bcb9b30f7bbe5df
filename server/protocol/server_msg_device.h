// Messages about connected devices, model capabilities, device reports,
// firmware updates and production steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "model/channel_desc.h"
#include "model/hw_device_info.h"
#include "model/model_capabilities.h"

namespace quarvel {

// Written by name, as in "update_available". The names are part of the protocol.
enum class FirmwareState : std::uint8_t { up_to_date, update_available, unknown };
BOOST_DESCRIBE_ENUM(FirmwareState, up_to_date, update_available, unknown)

// One line of a device's information.
struct DeviceInfoRow {
  std::string label;
  std::string value;
  std::optional<bool> healthy;  // none: the line makes no judgement
  // Independent of healthy: the golden "N/A" row has healthy false and dim true.
  bool dim = false;
};
// The order of this list is the order of the keys in the written text.
BOOST_DESCRIBE_STRUCT(DeviceInfoRow, (), (label, value, healthy, dim))

// One image of a firmware package compared with the device.
struct FirmwareImageRow {
  std::string kind;  // "fpga", "mcu" or "recovery"
  std::string label;
  bool up_to_date = false;
};
BOOST_DESCRIBE_STRUCT(FirmwareImageRow, (), (kind, label, up_to_date))

}  // namespace quarvel

namespace quarvel::server_msg {

struct DeviceInfo {
  static constexpr std::string_view kTag = "device_info";
  std::uint32_t id = 0;
  std::string serial;
  std::string model;
  // When this is set, rows is empty in the golden case, while serial and model still say which
  // device was meant.
  std::optional<std::string> error;
  std::vector<DeviceInfoRow> rows;
};
BOOST_DESCRIBE_STRUCT(DeviceInfo, (), (id, serial, model, error, rows))

struct FirmwareStatus {
  static constexpr std::string_view kTag = "firmware_status";
  std::uint32_t id = 0;  // 0 for the check the server makes by itself
  std::string serial;
  std::string model;
  std::string release;
  // Starts as unknown, so a refusal that fills in only id and error already carries the right
  // state. The golden refusals leave release and images empty as well.
  FirmwareState state = FirmwareState::unknown;
  std::vector<FirmwareImageRow> images;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(FirmwareStatus, (), (id, serial, model, release, state, images, error))

struct FirmwareProgress {
  static constexpr std::string_view kTag = "firmware_progress";
  std::string step;
  std::uint64_t done = 0;
  // Starts at 0, so a reader that computes a percentage has to guard against dividing by it.
  std::uint64_t total = 0;
};
BOOST_DESCRIBE_STRUCT(FirmwareProgress, (), (step, done, total))

struct FirmwareDone {
  static constexpr std::string_view kTag = "firmware_done";
  // None means success. A cancelled update also ends here, with the text "cancelled", so not every
  // value is a failure. There is no id to match the message with a request.
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(FirmwareDone, (), (error))

struct DeviceSerialSet {
  static constexpr std::string_view kTag = "device_serial_set";
  std::uint32_t id = 0;
  // A refusal carries the number that was refused, as with 9999999000001 in the golden case.
  std::string serial;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(DeviceSerialSet, (), (id, serial, error))

struct FtdiResetDone {
  static constexpr std::string_view kTag = "ftdi_reset_done";
  std::uint32_t id = 0;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(FtdiResetDone, (), (id, error))

struct DeviceOffer {
  static constexpr std::string_view kTag = "device_offer";
  std::string captured_on;
  std::string serial;
  std::string description;
};
BOOST_DESCRIBE_STRUCT(DeviceOffer, (), (captured_on, serial, description))

struct DeviceAttached {
  static constexpr std::string_view kTag = "device_attached";
  // For real hardware the golden case has "hw:" followed by the serial number, while device_name
  // holds the readable name.
  std::string device;
  std::string device_name;
  std::vector<ChannelDesc> channels;
};
BOOST_DESCRIBE_STRUCT(DeviceAttached, (), (device, device_name, channels))

// The model's capabilities are written between `device` and `error`.
struct Capabilities {
  static constexpr std::string_view kTag = "capabilities";
  std::uint32_t id = 0;
  std::string device;
  // Its fields land beside id, device and error in one JSON object, so a capability must not take
  // one of those names or "type". For an unknown device they are still written, with their default
  // values.
  ModelCapabilities caps;
  std::optional<std::string> error;
};
// caps is listed as a single member; the inline_record note is what spreads its fields at this
// place in the order.
BOOST_DESCRIBE_STRUCT(Capabilities, (), (id, device, caps, error))

struct HwDevices {
  static constexpr std::string_view kTag = "hw_devices";
  std::optional<std::uint32_t> id;  // none when no request asked
  std::vector<HwDeviceInfo> devices;
  bool monitor_active = false;
  // Written in the order given, without sorting.
  std::vector<std::string> demo;
};
BOOST_DESCRIBE_STRUCT(HwDevices, (), (id, devices, monitor_active, demo))

}  // namespace quarvel::server_msg
