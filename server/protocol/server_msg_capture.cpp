// The writers of the capture, log and diagnostics messages, one instantiation per kind.
#include "protocol/server_msg_capture.h"

#include "protocol/server_msg_writer.h"

namespace quarvel {

template void write_server_msg(const server_msg::CaptureConfig&, std::string&);
template void write_server_msg(const server_msg::TriggerCount&, std::string&);
template void write_server_msg(const server_msg::State&, std::string&);
template void write_server_msg(const server_msg::Progress&, std::string&);
template void write_server_msg(const server_msg::PretrigProgress&, std::string&);
template void write_server_msg(const server_msg::Log&, std::string&);
template void write_server_msg(const server_msg::CaptureRefused&, std::string&);
template void write_server_msg(const server_msg::LogHistory&, std::string&);
template void write_server_msg(const server_msg::NextTransition&, std::string&);
template void write_server_msg(const server_msg::CrashState&, std::string&);
template void write_server_msg(const server_msg::ReportText&, std::string&);
template void write_server_msg(const server_msg::ReportSent&, std::string&);
template void write_server_msg(const server_msg::ProxyState&, std::string&);

}  // namespace quarvel
