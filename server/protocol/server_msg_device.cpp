// Key tables of the device and firmware messages.
#include "protocol/server_msg_device.h"

#include "protocol/server_msg_writer.h"

namespace quarvel::wire {

template <>
struct EnumTexts<FirmwareState> {
  static constexpr std::array<std::string_view, 3> texts = {"up_to_date", "update_available", "unknown"};
};

template <>
struct Keys<DeviceInfoRow> {
  using T = DeviceInfoRow;
  static constexpr auto fields = std::tuple{field("label", &T::label), field("value", &T::value),
                                            field("healthy", &T::healthy), field("dim", &T::dim)};
};

template <>
struct Keys<FirmwareImageRow> {
  using T = FirmwareImageRow;
  static constexpr auto fields =
      std::tuple{field("kind", &T::kind), field("label", &T::label), field("up_to_date", &T::up_to_date)};
};

template <>
struct Keys<server_msg::DeviceInfo> {
  using T = server_msg::DeviceInfo;
  static constexpr std::string_view tag = "device_info";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("serial", &T::serial),
                                            field("model", &T::model), field("error", &T::error),
                                            field("rows", &T::rows)};
};

template <>
struct Keys<server_msg::FirmwareStatus> {
  using T = server_msg::FirmwareStatus;
  static constexpr std::string_view tag = "firmware_status";
  static constexpr auto fields =
      std::tuple{field("id", &T::id),       field("serial", &T::serial), field("model", &T::model),
                 field("release", &T::release), field("state", &T::state), field("images", &T::images),
                 field("error", &T::error)};
};

template <>
struct Keys<server_msg::FirmwareProgress> {
  using T = server_msg::FirmwareProgress;
  static constexpr std::string_view tag = "firmware_progress";
  static constexpr auto fields =
      std::tuple{field("step", &T::step), field("done", &T::done), field("total", &T::total)};
};

template <>
struct Keys<server_msg::FirmwareDone> {
  using T = server_msg::FirmwareDone;
  static constexpr std::string_view tag = "firmware_done";
  static constexpr auto fields = std::tuple{field("error", &T::error)};
};

template <>
struct Keys<server_msg::DeviceSerialSet> {
  using T = server_msg::DeviceSerialSet;
  static constexpr std::string_view tag = "device_serial_set";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("serial", &T::serial), field("error", &T::error)};
};

template <>
struct Keys<server_msg::FtdiResetDone> {
  using T = server_msg::FtdiResetDone;
  static constexpr std::string_view tag = "ftdi_reset_done";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("error", &T::error)};
};

template <>
struct Keys<server_msg::DeviceOffer> {
  using T = server_msg::DeviceOffer;
  static constexpr std::string_view tag = "device_offer";
  static constexpr auto fields = std::tuple{field("captured_on", &T::captured_on), field("serial", &T::serial),
                                            field("description", &T::description)};
};

template <>
struct Keys<server_msg::DeviceAttached> {
  using T = server_msg::DeviceAttached;
  static constexpr std::string_view tag = "device_attached";
  static constexpr auto fields = std::tuple{field("device", &T::device), field("device_name", &T::device_name),
                                            field("channels", &T::channels)};
};

template <>
struct Keys<server_msg::Capabilities> {
  using T = server_msg::Capabilities;
  static constexpr std::string_view tag = "capabilities";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("device", &T::device),
                                            field("caps", &T::caps, Form::inline_record), field("error", &T::error)};
};

template <>
struct Keys<server_msg::HwDevices> {
  using T = server_msg::HwDevices;
  static constexpr std::string_view tag = "hw_devices";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("devices", &T::devices),
                                            field("monitor_active", &T::monitor_active), field("demo", &T::demo)};
};

}  // namespace quarvel::wire

namespace quarvel {

template void write_server_msg(const server_msg::DeviceInfo&, std::string&);
template void write_server_msg(const server_msg::FirmwareStatus&, std::string&);
template void write_server_msg(const server_msg::FirmwareProgress&, std::string&);
template void write_server_msg(const server_msg::FirmwareDone&, std::string&);
template void write_server_msg(const server_msg::DeviceSerialSet&, std::string&);
template void write_server_msg(const server_msg::FtdiResetDone&, std::string&);
template void write_server_msg(const server_msg::DeviceOffer&, std::string&);
template void write_server_msg(const server_msg::DeviceAttached&, std::string&);
template void write_server_msg(const server_msg::Capabilities&, std::string&);
template void write_server_msg(const server_msg::HwDevices&, std::string&);

}  // namespace quarvel
