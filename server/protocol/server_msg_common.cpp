// Key tables of server_info, busy and error.
#include "protocol/server_msg_common.h"

#include "protocol/server_msg_writer.h"

namespace quarvel::wire {

template <>
struct Keys<server_msg::ServerInfo> {
  using T = server_msg::ServerInfo;
  static constexpr std::string_view tag = "server_info";
  static constexpr auto fields =
      std::tuple{field("protocol", &T::protocol), field("version", &T::version), field("commit", &T::commit),
                 field("date", &T::date), field("script_api", &T::script_api), field("sdk", &T::sdk)};
};

template <>
struct Keys<server_msg::Busy> {
  using T = server_msg::Busy;
  static constexpr std::string_view tag = "busy";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("reason", &T::reason)};
};

template <>
struct Keys<server_msg::Error> {
  using T = server_msg::Error;
  static constexpr std::string_view tag = "error";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("code", &T::code), field("message", &T::message)};
};

}  // namespace quarvel::wire

namespace quarvel {

template void write_server_msg(const server_msg::ServerInfo&, std::string&);
template void write_server_msg(const server_msg::Busy&, std::string&);
template void write_server_msg(const server_msg::Error&, std::string&);

}  // namespace quarvel
