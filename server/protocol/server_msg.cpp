#include "protocol/server_msg.h"

#include "protocol/versions.h"

namespace quarvel {

void write_server_msg(const ServerMsg& msg, std::string& out) {
  std::visit([&](const auto& m) { write_server_msg(m, out); }, msg);
}

std::string server_msg_to_json(const ServerMsg& msg) {
  std::string out;
  out.reserve(128);
  write_server_msg(msg, out);
  return out;
}

server_msg::ServerInfo server_info() {
  return {PROTOCOL_VERSION,          std::string(SERVER_VERSION), std::string(BUILD_COMMIT),
          std::string(BUILD_DATE),   SCRIPT_API_VERSION,          std::string(SDK_VERSION)};
}

}  // namespace quarvel
