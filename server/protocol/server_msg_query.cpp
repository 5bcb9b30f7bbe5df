// The writers of the query, annotation and overlay messages, one instantiation per kind.
#include "protocol/server_msg_query.h"

#include "protocol/server_msg_writer.h"

namespace quarvel {

// One emitted body per message type. Leaving out a line still lets this file compile; the gap
// shows up only when a caller that relies on the declaration is linked. Keep the list in step with
// the types in server_msg_query.h that have a kTag.
template void write_server_msg(const server_msg::BaudDetect&, std::string&);
template void write_server_msg(const server_msg::Packets&, std::string&);
template void write_server_msg(const server_msg::PacketGroups&, std::string&);
template void write_server_msg(const server_msg::ItemRows&, std::string&);
template void write_server_msg(const server_msg::HexRows&, std::string&);
template void write_server_msg(const server_msg::HexMatch&, std::string&);
template void write_server_msg(const server_msg::MarkerAdded&, std::string&);
template void write_server_msg(const server_msg::MeasureAdded&, std::string&);
template void write_server_msg(const server_msg::Annotations&, std::string&);
template void write_server_msg(const server_msg::Overlay&, std::string&);

}  // namespace quarvel
