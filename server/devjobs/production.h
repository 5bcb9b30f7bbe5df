// The maker's bench steps on a device addressed by serial: a reset of the
// USB bridges of chosen probe groups, and a new serial number. The driver
// does the work; these jobs check the family, try again, and keep the
// device listed in the registry while it restarts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devjobs/attempts.h"
#include "protocol/server_msg_device.h"
#include "workspace/environment.h"

namespace quarvel::devjobs {

inline constexpr std::string_view kResetPanickedText = "the FTDI reset task panicked.";
inline constexpr std::string_view kSerialPanickedText = "the serial number task panicked.";

server_msg::FtdiResetDone ftdi_reset(const WorkspaceEnvironment& env, uint32_t id, const std::string& serial,
                                     const std::vector<uint8_t>& groups, bool held, const Pacing& pacing = {});
server_msg::DeviceSerialSet set_device_serial(const WorkspaceEnvironment& env, uint32_t id, const std::string& serial,
                                              const std::string& new_serial, const Pacing& pacing = {});

// The server log's lines before each job starts.
std::string ftdi_reset_log_line(const std::string& serial, const std::vector<uint8_t>& groups, bool held);
std::string serial_log_line(const std::string& serial, const std::string& new_serial);

}  // namespace quarvel::devjobs
