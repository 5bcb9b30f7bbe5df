// The writers of the device and firmware messages, one instantiation per kind.
#include "protocol/server_msg_device.h"

#include "protocol/server_msg_writer.h"

namespace quarvel {

// These explicit instantiations need the full template from server_msg_writer.h, which is why this
// file includes it and other callers can do with a declaration.
template void write_server_msg(const server_msg::DeviceInfo&, std::string&);
template void write_server_msg(const server_msg::FirmwareStatus&, std::string&);
template void write_server_msg(const server_msg::FirmwareProgress&, std::string&);
template void write_server_msg(const server_msg::FirmwareDone&, std::string&);
template void write_server_msg(const server_msg::DeviceSerialSet&, std::string&);
template void write_server_msg(const server_msg::FtdiResetDone&, std::string&);
template void write_server_msg(const server_msg::DeviceOffer&, std::string&);
template void write_server_msg(const server_msg::DeviceAttached&, std::string&);
// The note for this type in server_msg_notes.h must be visible at this point, otherwise caps would
// be written by the default rules instead of inline.
template void write_server_msg(const server_msg::Capabilities&, std::string&);
template void write_server_msg(const server_msg::HwDevices&, std::string&);

}  // namespace quarvel
