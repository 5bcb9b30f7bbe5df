// The messages that belong to no single service: the greeting and the two
// refusals of a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarvel::server_msg {

// The first message on every connection; see server_info() for its values.
struct ServerInfo {
  std::uint32_t protocol = 0;
  std::string version;
  std::string commit;
  std::string date;
  std::uint32_t script_api = 0;
  std::string sdk;
};

// A request that the workspace's current state does not allow.
struct Busy {
  std::optional<std::uint32_t> id;
  std::string reason;
};

// A request that cannot be taken at all.
struct Error {
  std::optional<std::uint32_t> id;
  std::string code;  // "bad_message", "no_workspace" or "generation"
  std::string message;
};

}  // namespace quarvel::server_msg
