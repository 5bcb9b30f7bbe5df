// The messages that belong to no single service: the greeting and the two
// refusals of a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

namespace quarvel::server_msg {

// The first message on every connection; see server_info() for its values.
struct ServerInfo {
  static constexpr std::string_view kTag = "server_info";
  std::uint32_t protocol = 0;
  std::string version;
  std::string commit;
  std::string date;
  std::uint32_t script_api = 0;
  std::string sdk;
};
BOOST_DESCRIBE_STRUCT(ServerInfo, (), (protocol, version, commit, date, script_api, sdk))

// A request that the workspace's current state does not allow.
struct Busy {
  static constexpr std::string_view kTag = "busy";
  std::optional<std::uint32_t> id;
  std::string reason;
};
BOOST_DESCRIBE_STRUCT(Busy, (), (id, reason))

// A request that cannot be taken at all.
struct Error {
  static constexpr std::string_view kTag = "error";
  std::optional<std::uint32_t> id;
  std::string code;  // "bad_message", "no_workspace" or "generation"
  std::string message;
};
BOOST_DESCRIBE_STRUCT(Error, (), (id, code, message))

}  // namespace quarvel::server_msg
