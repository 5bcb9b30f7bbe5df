// The writers of the script library messages, one instantiation per kind.
#include "protocol/server_msg_script.h"

#include "protocol/server_msg_writer.h"

namespace quarvel {

// Explicit instantiation puts the compiled body for one message into this object file, so the
// template's definition must be visible here. The eight lines match the eight structs with a kTag
// in the script header.
template void write_server_msg(const server_msg::Scripts&, std::string&);
template void write_server_msg(const server_msg::ScriptSync&, std::string&);
template void write_server_msg(const server_msg::ScriptFileAccessRequest&, std::string&);
template void write_server_msg(const server_msg::OnlineScripts&, std::string&);
template void write_server_msg(const server_msg::ScriptDetails&, std::string&);
template void write_server_msg(const server_msg::ScriptOpResult&, std::string&);
template void write_server_msg(const server_msg::ScriptUsage&, std::string&);
template void write_server_msg(const server_msg::ScriptGui&, std::string&);

}  // namespace quarvel
