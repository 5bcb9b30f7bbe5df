// The requests that reach a device through a job: device_info and
// firmware_status (awaited), update_firmware (detached, its progress and end
// to every client of the workspace), and the maker's bench steps
// set_device_serial and ftdi_reset (awaited, only with the production
// switch, each logged with the client that asked).
#pragma once

#include <string>
#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

Handled device_info(ConnectionSession& s, req::DeviceInfo& r, std::string_view raw);
Handled firmware_status(ConnectionSession& s, req::FirmwareStatus& r, std::string_view raw);
Handled update_firmware(ConnectionSession& s, req::UpdateFirmware& r, std::string_view raw);
Handled set_device_serial(ConnectionSession& s, req::SetDeviceSerial& r, std::string_view raw);
Handled ftdi_reset(ConnectionSession& s, req::FtdiReset& r, std::string_view raw);

// The refusal of a bench step while the production switch is off.
std::string production_off_message(std::string_view tag);

}  // namespace quarvel::session
