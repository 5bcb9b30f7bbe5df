// The writers of the session and workspace messages, one instantiation per kind.
#include "protocol/server_msg_session.h"

#include "protocol/server_msg_writer.h"

namespace quarvel {

// One definition per struct with a kTag in the session header, ten in total. WorkspaceEntry and
// RecoverableAutosave have no line of their own because they occur as elements inside Workspaces
// and AutosaveState. A message added to the header needs its own line to have its body emitted
// here.
template void write_server_msg(const server_msg::Hello&, std::string&);
template void write_server_msg(const server_msg::FileInfo&, std::string&);
template void write_server_msg(const server_msg::AutosaveState&, std::string&);
template void write_server_msg(const server_msg::WorkspaceDuplicated&, std::string&);
template void write_server_msg(const server_msg::IoProgress&, std::string&);
template void write_server_msg(const server_msg::IoDone&, std::string&);
template void write_server_msg(const server_msg::FileState&, std::string&);
template void write_server_msg(const server_msg::UiState&, std::string&);
template void write_server_msg(const server_msg::Workspaces&, std::string&);
template void write_server_msg(const server_msg::WorkspaceClosed&, std::string&);

}  // namespace quarvel
