// The writers of server_info, busy and error, one instantiation per kind.
#include "protocol/server_msg_common.h"

#include "protocol/server_msg_writer.h"

namespace quarvel {

template void write_server_msg(const server_msg::ServerInfo&, std::string&);
template void write_server_msg(const server_msg::Busy&, std::string&);
template void write_server_msg(const server_msg::Error&, std::string&);

}  // namespace quarvel
